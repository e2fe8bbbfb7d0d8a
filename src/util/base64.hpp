// Standard Base64 (RFC 4648 alphabet, '=' padding) over OpenSSL's codec.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace borvane {

std::string encode_base64(std::string_view bytes);

// Decodes strictly: complete padding, nothing outside the alphabet (white
// space included) and zero unused bits in the last character. Anything else
// gives std::nullopt.
std::optional<std::string> decode_base64_strict(std::string_view text);

}  // namespace borvane
