// Figures of the update download: the digest and signature check of a large
// image (hashed in 64 KiB pieces, as the download does) and a whole download
// over HTTPS on loopback with the number of progress events it produced.
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "util/base64.hpp"
#include "updater/updater_commands.hpp"
#include "tests/support/tls_server.hpp"
#include "updater/image_signature.hpp"

using namespace borvane;
using Clock = std::chrono::steady_clock;

namespace {

// The public key and signature of one signed release, both as Base64 text so that they can be
// passed on as the manifest and the key setting would be.
struct Release {
    std::string public_key;  // Base64 of the raw key
    std::string signature;   // Base64
};

// Makes a fresh Ed25519 key on each call and signs the release text that `release_signed_text`
// builds from the version and the image's SHA-256 hex, so `check_release_signature` sees the
// pairing it expects.
Release sign(const std::string& image, const std::string& version) {
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(kctx);
    EVP_PKEY_keygen(kctx, &key);
    EVP_PKEY_CTX_free(kctx);

    // Ed25519 keys are 32 raw bytes and signatures 64, so both fixed buffers fit exactly.
    unsigned char raw[32];
    std::size_t raw_len = sizeof raw;
    EVP_PKEY_get_raw_public_key(key, raw, &raw_len);
    unsigned char sig[64];
    std::size_t sig_len = sizeof sig;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, so the digest argument is null and `EVP_DigestSign` signs
    // the whole text in one call.
    EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key);
    Sha256Stream digest;
    digest.update(image);
    const std::string text = release_signed_text(version, digest.hex());
    EVP_DigestSign(md, sig, &sig_len, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(key);
    return {encode_base64({reinterpret_cast<char*>(raw), raw_len}),
            encode_base64({reinterpret_cast<char*>(sig), sig_len})};
}

// A fixed seed gives the same image on every run, filled 8 bytes at a time; a tail shorter than 8
// bytes stays zero. The 256 MiB image is a multiple of 8, so every byte is filled.
std::string random_bytes(std::size_t n) {
    std::string s(n, '\0');
    std::mt19937_64 rng(1);
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(s.data() + i, &v, 8);
    }
    return s;
}

// Counts every event, the opening "connecting" one included, and keeps the first one whose status
// is not "downloading". The payload is searched as compact JSON, the form `Progress::send` dumps.
class CountingSink : public EventSink {
public:
    void emit(std::string_view, std::string payload) override {
        std::lock_guard<std::mutex> g(lock_);
        ++count_;
        if (payload.find(R"("status":"downloading")") == std::string::npos) {
            done_ = true;
            last_ = std::move(payload);
        }
        changed_.notify_all();
    }
    // Blocks until a closing event has arrived, then answers the count and that event.
    std::pair<int, std::string> wait() {
        std::unique_lock<std::mutex> g(lock_);
        changed_.wait(g, [&] { return done_; });
        return {count_, last_};
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int count_ = 0;
    bool done_ = false;
    std::string last_;
};

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main() {
    testing::TempDir dir("update-bench");
    namespace fs = std::filesystem;
    fs::create_directories(dir.path() + "/www");
    fs::create_directories(dir.path() + "/tmp");

    // 256 MiB, that is 268435456 bytes, well under the 2 GiB download limit.
    constexpr std::size_t kImage = 256u << 20;
    const std::string image = random_bytes(kImage);
    const std::string path = dir.path() + "/www/Borvane_Studio_bench.AppImage";
    std::ofstream(path, std::ios::binary) << image;
    const Release release = sign(image, "9.0.0");

    // Three rounds, so that a first cold pass can be told from the steady figure; MiB/s is 256
    // divided by the seconds taken.
    for (int round = 0; round < 3; ++round) {
        const auto t = Clock::now();
        Sha256Stream digest;
        for (std::size_t at = 0; at < image.size(); at += 65536)
            digest.update(std::string_view(image).substr(at, 65536));
        const auto error =
            check_release_signature(std::string("9.0.0"), digest.hex(), release.signature, release.public_key);
        const double s = seconds_since(t);
        fmt::print("digest and signature check, {} MiB image: {:.3f} s ({:.0f} MiB/s){}\n", kImage >> 20, s,
                   (kImage >> 20) / s, error ? " FAILED: " + *error : "");
    }

    // The loopback server's CA is trusted through SSL_CERT_FILE, and TMPDIR keeps the download
    // folder inside the bench's own folder.
    testing::TlsServer server(dir.path() + "/certs", {"--files", dir.path() + "/www"});
    testing::ScopedEnv ca("SSL_CERT_FILE", server.ca_file());
    testing::ScopedEnv tmp("TMPDIR", dir.path() + "/tmp");
    testing::ScopedEnv key("BORVANE_STUDIO_UPDATE_PUBLIC_KEY", release.public_key);
    // Nothing to launch: the hand-over may still run on the download thread
    // after the figures are printed, so PATH stays so until the process ends.
    ::setenv("PATH", dir.path().c_str(), 1);
    auto sink = std::make_shared<CountingSink>();
    const auto t = Clock::now();
    // With no file name given, the image is named after the last segment of the address.
    cmd_download_and_install_update(sink, server.url("/Borvane_Studio_bench.AppImage"), std::nullopt, release.signature,
                                    std::string("9.0.0"));
    // Blocks until the closing event; the count covers every progress event of the download.
    auto [events, last] = sink->wait();
    const double s = seconds_since(t);
    fmt::print("download, check and hand-over of {} MiB over loopback HTTPS: {:.2f} s ({:.0f} MiB/s), {} events\n",
               kImage >> 20, s, (kImage >> 20) / s, events);
    fmt::print("last event: {}\n", last);
    return 0;
}
