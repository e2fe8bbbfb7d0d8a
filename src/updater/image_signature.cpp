/*
 * Hashes an update image with SHA-256 as its bytes arrive, and checks the image's Ed25519 release
 * signature through OpenSSL's EVP calls. Sha256Stream keeps one digest context. Its ok_ flag turns
 * false on the first failed call and after hex() finishes the digest, so the digest is answered
 * only once. check_release_signature first refuses blank inputs, versions that are not newer and
 * wrongly sized Base64. It then verifies the signature over release_signed_text, built from the
 * version and the hex digest.
 */
#include "updater/image_signature.hpp"

#include <fmt/format.h>

#include "appconfig/app_identity.hpp"
#include "updater/release_version.hpp"
#include "util/base64.hpp"
#include "util/text.hpp"

namespace borvane {

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Answers the raw bytes only when the trimmed text is strict Base64 of exactly `bytes` bytes; a
// well-formed 31-byte key fails just like bad Base64.
std::optional<std::string> decoded(const std::optional<std::string>& base64, std::size_t bytes) {
    if (!base64) return std::nullopt;
    auto raw = decode_base64_strict(trim_white(*base64));
    if (!raw || raw->size() != bytes) return std::nullopt;
    return raw;
}

bool blank(const std::optional<std::string>& s) { return !s || trim_white(*s).empty(); }

}  // namespace

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) {
    ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
}

void Sha256Stream::update(std::string_view bytes) {
    if (ok_) ok_ = EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) == 1;
}

std::string Sha256Stream::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest answers an empty text, which no signature covers.
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), digest, &length) != 1) return {};
    // A finished context cannot be finalised again, so the stream is closed off and a second hex()
    // answers empty.
    ok_ = false;
    std::string out;
    // Each byte becomes two lowercase hex digits, so the 32-byte SHA-256 digest gives 64
    // characters.
    for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
}

std::string release_signed_text(std::string_view version, std::string_view image_sha256_hex) {
    return fmt::format("borvane-studio-release\n{}\n{}\n", version, image_sha256_hex);
}

MaybeError check_release_signature(const std::optional<std::string>& version, std::string_view image_sha256_hex,
                                   const std::optional<std::string>& signature,
                                   const std::optional<std::string>& public_key) {
    if (blank(signature)) return "更新清单没有提供签名";
    if (blank(public_key)) return "未配置更新签名公钥";
    if (blank(version)) return "没有提供更新包的版本号";
    // The version is compared before anything is decoded, so an old version is refused even when
    // its signature is well formed.
    if (!is_newer_release(*version, app::kVersion))
        return fmt::format("版本 {} 不比当前版本 {} 新", *version, app::kVersion);
    const auto key = decoded(public_key, kKeyBytes);
    if (!key) return "更新签名公钥格式无效";
    const auto sig = decoded(signature, kSignatureBytes);
    if (!sig) return "签名格式无效";
    if (image_sha256_hex.empty()) return "无法计算更新包的摘要";

    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()), key->size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, so the digest type is null and the whole text is verified
    // in one EVP_DigestVerify call.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return "更新签名公钥格式无效";
    }
    const std::string text = release_signed_text(*version, image_sha256_hex);
    const int rc = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                                    reinterpret_cast<const unsigned char*>(text.data()), text.size());
    if (rc != 1) return "签名与更新包或版本不匹配";
    return std::nullopt;
}

}  // namespace borvane
