/*
 * Decodes a report's screenshot from a data URL or bare Base64 text; malformed text gives
 * std::nullopt.
 */
#include "feedback/screenshot_data.hpp"

#include "util/base64.hpp"
#include "util/text.hpp"

namespace borvane {

std::optional<std::string> decode_screenshot_data(std::string_view screenshot_base64) {
    constexpr std::string_view marker = "base64,";
    auto at = screenshot_base64.find(marker);
    // "data:image/png;base64,QUJD" decodes "QUJD", untrimmed.
    std::string_view text =
        at != std::string_view::npos ? screenshot_base64.substr(at + marker.size()) : trim_white(screenshot_base64);
    return decode_base64_strict(text);
}

}  // namespace borvane
