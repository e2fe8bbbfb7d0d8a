/*
 * Builds and sends one signed PUT of a report object. put_report_object reads the clock once, and
 * that single date string goes both into the text from oss_string_to_sign and into the Date
 * header, so the signed date and the sent date always agree. oss_signature turns that text into
 * the Base64 MAC placed after the key id in the Authorization header. The key is signed as written
 * but travels percent-escaped in the address from public_object_url, and the answer is judged by
 * its status alone.
 */
#include "feedback/put_report_object.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>

#include <fmt/format.h>

#include "util/base64.hpp"
#include "feedback/report_clock.hpp"
#include "util/http.hpp"

namespace borvane {

// Works byte by byte, so a UTF-8 character becomes one %XX per byte; for example "2024-01-02/a
// b.png" becomes "2024-01-02/a%20b.png".
std::string escape_object_key(std::string_view key) {
    std::string out;
    // Reading bytes as unsigned char makes bytes of 0x80 and above print as two hex digits rather
    // than as a negative number.
    for (unsigned char c : key) {
        // '/' stays unescaped, so the key's folders remain path segments of the address.
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
        if (unreserved) out += static_cast<char>(c);
        else out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::string public_object_url(std::string_view bucket, std::string_view endpoint, std::string_view key) {
    return fmt::format("https://{}.{}/{}", bucket, endpoint, escape_object_key(key));
}

std::string oss_string_to_sign(std::string_view content_type, std::string_view date, std::string_view bucket,
                               std::string_view key) {
    // The two blank lines between "PUT" and the content type come from two empty fields in the
    // format string.
    return fmt::format("PUT\n\n{}\n{}\n/{}/{}", content_type, date, bucket, key);
}

std::optional<std::string> oss_signature(std::string_view secret, std::string_view text) {
    static const unsigned char kNoKey = 0;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty view may hold a null data pointer, so a one-byte dummy is passed instead; with
    // length zero none of its bytes is read.
    const void* key = secret.empty() ? static_cast<const void*>(&kNoKey) : secret.data();
    // HMAC takes the key length as an int, so a longer secret is refused rather than truncated.
    if (secret.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    if (HMAC(EVP_sha1(), key, static_cast<int>(secret.size()), reinterpret_cast<const unsigned char*>(text.data()),
             text.size(), digest, &length) == nullptr ||
        length == 0)
        return std::nullopt;
    return encode_base64(std::string_view(reinterpret_cast<const char*>(digest), length));
}

MaybeError put_report_object(const OssSettings& oss, const std::string& key, const std::string& body,
                             const std::string& content_type, long stall_timeout_s) {
    const std::string date = http_date(report_clock_now());
    // The resource signed is the key as it is, as the store's own SDK signs
    // it; the address carries it percent-escaped.
    const auto signature =
        oss_signature(oss.access_key_secret, oss_string_to_sign(content_type, date, oss.bucket, key));
    // The message names only the key, never the secret.
    if (!signature) return fmt::format("请求 OSS 上传失败 ({}): 无法计算请求签名", key);

    HttpRequest request;
    request.method = "PUT";
    request.url = public_object_url(oss.bucket, oss.endpoint, key);
    request.headers = {{"Date", date},
                       {"Content-Type", content_type},
                       {"Authorization", fmt::format("OSS {}:{}", oss.access_key_id, *signature)}};
    request.body = body;
    request.stall_timeout_s = stall_timeout_s;

    HttpResponse response;
    HttpCallbacks callbacks;
    // The answer's body is never looked at: the status decides, so the
    // transfer ends at the body's first byte.
    callbacks.on_body = [](std::string_view) { return false; };
    // A transport failure is reported before any status is looked at, since the status is then not
    // meaningful.
    if (auto transport = http_perform(request, response, callbacks))
        return fmt::format("请求 OSS 上传失败 ({}): {}", key, *transport);
    // Client and server errors name the full URL, which holds the escaped key but no credential.
    if (response.status >= 400)
        return fmt::format("请求 OSS 上传失败 ({}): {}: status code {}", key, request.url, response.status);
    if (response.status == 200 || response.status == 204) return std::nullopt;
    // Any other status, such as 201 or a redirect, counts as a failure here.
    return fmt::format("OSS 返回非 200 响应: {}", response.status);
}

}  // namespace borvane
