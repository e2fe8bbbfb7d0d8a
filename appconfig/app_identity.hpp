// Who the application is and the one window it opens. Data only.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace borvane::app {

inline constexpr std::string_view kProductName = "Borvane Studio";
// The build's version, CMake's project() version, whole and in its parts
// (defined in the file CMake generates).
extern const std::string_view kVersion;
extern const int kVersionMajor, kVersionMinor, kVersionPatch;
inline constexpr std::string_view kPackageName = "borvane-studio";

struct WindowSettings {
    std::string_view label;
    std::string_view start_page;  // a path of the embedded files
    std::string_view title;
    int width, height;            // inner size, logical pixels
    int min_width, min_height;
    bool resizable;
};

inline constexpr WindowSettings kMainWindow{
    "main", "index.html", "Borvane Studio - 具身智能工作台", 1200, 820, 960, 640, true};

// 32x32 RGBA pixels, rows top to bottom (empty when the build had none).
std::span<const unsigned char> window_icon_rgba();
inline constexpr int kWindowIconSize = 32;

}  // namespace borvane::app
