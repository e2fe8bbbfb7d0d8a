// Release version numbers as the update check compares them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace borvane {

// The numbers of a version text: trimmed, leading "v"s and then "V"s
// removed, cut at the first "-", split at every "." (empty parts kept). A
// part that is not an optional "+" followed by digits fitting 64 bits is 0.
std::vector<std::uint64_t> release_version_numbers(std::string_view version);

// Whether `latest` is newer than `current`, position by position, a missing
// position counting as 0.
bool is_newer_release(std::string_view latest, std::string_view current);

}  // namespace borvane
