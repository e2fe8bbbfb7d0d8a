// Release images are signed with Ed25519: the manifest carries the standard
// Base64 of the 64-byte signature of the image's bytes, and the release key
// setting holds the Base64 of the raw 32-byte public key.
#pragma once

#include <optional>
#include <string>

namespace borvane {

// Checks the file at `path` against `signature` with `public_key`. Answers
// nothing when the signature is good, else the reason it is not (a missing
// or blank signature or key counts as not good).
std::optional<std::string> check_image_signature(const std::string& path, const std::optional<std::string>& signature,
                                                 const std::optional<std::string>& public_key);

}  // namespace borvane
