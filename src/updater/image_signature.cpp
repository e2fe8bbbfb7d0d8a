#include "updater/image_signature.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <openssl/evp.h>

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

// The whole file, mapped read-only: Ed25519 signs the message in one piece.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = std::strerror(errno);
            return;
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0) {
            error_ = std::strerror(errno);
            return;
        }
        size_ = static_cast<std::size_t>(st.st_size);
        if (size_ == 0) return;
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (p == MAP_FAILED) {
            error_ = std::strerror(errno);
            size_ = 0;
            return;
        }
        data_ = static_cast<const unsigned char*>(p);
    }
    ~MappedFile() {
        if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
        if (fd_ >= 0) ::close(fd_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const std::optional<std::string>& error() const { return error_; }
    const unsigned char* data() const {
        static const unsigned char empty = 0;
        return data_ ? data_ : &empty;
    }
    std::size_t size() const { return size_; }

private:
    int fd_ = -1;
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::optional<std::string> error_;
};

std::optional<std::string> decoded(const std::optional<std::string>& base64, std::size_t bytes) {
    if (!base64) return std::nullopt;
    auto raw = decode_base64_strict(trim_white(*base64));
    if (!raw || raw->size() != bytes) return std::nullopt;
    return raw;
}

bool blank(const std::optional<std::string>& s) { return !s || trim_white(*s).empty(); }

}  // namespace

std::optional<std::string> check_image_signature(const std::string& path, const std::optional<std::string>& signature,
                                                 const std::optional<std::string>& public_key) {
    if (blank(signature)) return "更新清单没有提供签名";
    if (blank(public_key)) return "未配置更新签名公钥";
    const auto key = decoded(public_key, kKeyBytes);
    if (!key) return "更新签名公钥格式无效";
    const auto sig = decoded(signature, kSignatureBytes);
    if (!sig) return "签名格式无效";

    MappedFile image(path);
    if (image.error()) return fmt::format("无法读取更新包: {}", *image.error());

    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()), key->size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return "更新签名公钥格式无效";
    }
    const int rc = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                                    image.data(), image.size());
    if (rc != 1) return "签名与更新包不匹配";
    return std::nullopt;
}

}  // namespace borvane
