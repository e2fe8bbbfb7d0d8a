// One object of an issue report, stored with a signed HTTPS PUT whose
// Authorization is "OSS <key id>:<Base64 HMAC-SHA1 of the string to sign>".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "feedback/oss_settings.hpp"
#include "util/http.hpp"

namespace borvane {

// The key with every byte but letters, digits, '-', '_', '.', '~' and '/'
// written as %XX.
std::string escape_object_key(std::string_view key);

// "https://{bucket}.{endpoint}/{key}", the key percent-escaped.
std::string public_object_url(std::string_view bucket, std::string_view endpoint, std::string_view key);

// "PUT\n\n{content type}\n{date}\n/{bucket}/{key}", no final line feed.
std::string oss_string_to_sign(std::string_view content_type, std::string_view date, std::string_view bucket,
                               std::string_view key);

// Standard Base64 of HMAC-SHA1(secret, text): always 28 characters. None
// when the MAC cannot be computed.
std::optional<std::string> oss_signature(std::string_view secret, std::string_view text);

// Sends `body` under `key`. std::nullopt when the store answered 200 or 204,
// else "请求 OSS 上传失败 ({key}): {client text}" or "OSS 返回非 200 响应: {status}".
// A store that moves no byte for `stall_timeout_s` seconds fails the upload.
MaybeError put_report_object(const OssSettings& oss, const std::string& key, const std::string& body,
                             const std::string& content_type, long stall_timeout_s = kHttpStallTimeoutS);

}  // namespace borvane
