// Text rules shared by the checks: lossy UTF-8 decoding of program output and
// path bytes, Unicode white space, and strict unsigned number parsing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace borvane {

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 text: each maximal ill-formed subsequence becomes one
// U+FFFD, as the Unicode standard recommends. Path bytes go through this too.
std::string lossy_utf8(std::string_view bytes);

// `text` (UTF-8) without Unicode white space at either end.
std::string_view trim_white(std::string_view text);

// The words of `text` (UTF-8) separated by runs of Unicode white space.
std::vector<std::string_view> split_white(std::string_view text);

// An unsigned 32-bit decimal number: an optional "+" followed by at least one
// digit and nothing else. Anything else, or a value above 2^32-1, is none.
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace borvane
