// The application's own scheme and the rules about which addresses belong to it.
#pragma once

#include <string>
#include <string_view>

namespace borvane {

inline constexpr std::string_view kAppScheme = "borvane";
// The host part stays constant: local storage is kept per scheme and host.
inline constexpr std::string_view kAppOrigin = "borvane://localhost";
inline constexpr std::string_view kStartPage = "borvane://localhost/index.html";

// True when `uri` is a page of the embedded interface.
bool is_app_uri(std::string_view uri);

// True for the addresses a link may hand to the desktop's default handler.
bool is_external_link(std::string_view uri);

}  // namespace borvane
