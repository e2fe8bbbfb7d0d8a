// Text rules shared by the checks: lossy UTF-8 decoding of program output and
// path bytes, Unicode white space, and strict unsigned number parsing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace borvane {

// The character at the start of `s` (not empty), read by the table of
// well-formed byte sequences (Unicode 15, table 3-7), so overlong forms,
// surrogates and values above U+10FFFF count as ill-formed.
struct Utf8Step {
    enum Kind { Valid, IllFormed, CutShort } kind;
    // Bytes taken: the character, the maximal ill-formed subsequence, or what
    // there is of a character the end of `s` cut short.
    std::size_t len;
};
Utf8Step utf8_step(std::string_view s);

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
