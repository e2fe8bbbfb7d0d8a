#include "feedback/screenshot_data.hpp"

#include "feedback/base64.hpp"

namespace borvane {

namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_white(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_white(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<std::string> decode_screenshot_data(std::string_view screenshot_base64) {
    constexpr std::string_view marker = "base64,";
    auto at = screenshot_base64.find(marker);
    std::string_view text =
        at != std::string_view::npos ? screenshot_base64.substr(at + marker.size()) : trim(screenshot_base64);
    return decode_base64_strict(text);
}

}  // namespace borvane
