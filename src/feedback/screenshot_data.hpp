// The screenshot bytes of an issue report.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace borvane {

// A data URL gives the text after its first "base64," as it stands; bare text
// is trimmed of white space at both ends. The text must be strict standard
// Base64; otherwise there is no screenshot (std::nullopt). The bytes may be
// empty.
std::optional<std::string> decode_screenshot_data(std::string_view screenshot_base64);

}  // namespace borvane
