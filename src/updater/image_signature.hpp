// Release images are signed with Ed25519 together with their version: the
// manifest carries the standard Base64 of the 64-byte signature of
// "borvane-studio-release\n{version}\n{sha256 of the image, lowercase hex}\n",
// and the release key setting holds the Base64 of the raw 32-byte public key.
// Binding the version in keeps an older signed image from being offered as a
// newer release.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/errors.hpp"

namespace borvane {

// SHA-256 of bytes fed in pieces, so an image is hashed as it is written.
class Sha256Stream {
public:
    Sha256Stream();
    void update(std::string_view bytes);
    // Lowercase hexadecimal digest; ends the stream.
    std::string hex();

private:
    struct Free {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx_;
    bool ok_ = false;
};

// The text a release signature covers.
std::string release_signed_text(std::string_view version, std::string_view image_sha256_hex);

// Checks that `signature` signs `version` with the image of that digest under
// `public_key`, and that `version` is newer than the running program. Answers
// nothing when all holds, else the reason (a missing or blank signature, key
// or version counts as not good).
MaybeError check_release_signature(const std::optional<std::string>& version, std::string_view image_sha256_hex,
                                   const std::optional<std::string>& signature,
                                   const std::optional<std::string>& public_key);

}  // namespace borvane
