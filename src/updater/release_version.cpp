/*
 * Turns version texts into lists of numbers and compares them position by position for the update
 * check.
 */
#include "updater/release_version.hpp"

#include <algorithm>
#include <charconv>

#include "util/text.hpp"

namespace borvane {

namespace {

std::uint64_t part_number(std::string_view part) {
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    // An empty part, or one with any non-digit such as "3rc1", gives 0.
    if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars reports overflow, so a part too large for 64 bits also gives 0.
    return ec == std::errc() && end == part.data() + part.size() ? value : 0;
}

}  // namespace

std::vector<std::uint64_t> release_version_numbers(std::string_view version) {
    version = trim_white(version);
    while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
    while (!version.empty() && version.front() == 'V') version.remove_prefix(1);
    // "v1.2.3-beta" becomes "1.2.3" here; when there is no dash, find answers npos and the whole
    // text is kept.
    version = version.substr(0, version.find('-'));

    std::vector<std::uint64_t> numbers;
    for (;;) {
        const auto dot = version.find('.');
        numbers.push_back(part_number(version.substr(0, dot)));
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    return numbers;
}

bool is_newer_release(std::string_view latest, std::string_view current) {
    const auto a = release_version_numbers(latest);
    const auto b = release_version_numbers(current);
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::uint64_t x = i < a.size() ? a[i] : 0;
        const std::uint64_t y = i < b.size() ? b[i] : 0;
        // Example: 1.10 against 1.9.5 gives 10 > 9 at the second position, so it is newer. 1.2
        // against 1.2.0 differs at no position, so it is not newer.
        if (x != y) return x > y;
    }
    return false;
}

}  // namespace borvane
