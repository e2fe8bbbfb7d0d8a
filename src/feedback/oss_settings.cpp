#include "feedback/oss_settings.hpp"

#include <fmt/format.h>

#include "util/settings.hpp"
#include "util/text.hpp"

namespace borvane {

namespace {

bool starts_without_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> oss_endpoint_host(std::string_view endpoint) {
    // Like the store's own SDK, take an endpoint written as an address; the
    // store is reached over HTTPS only, so a plain-HTTP one is refused.
    if (starts_without_case(endpoint, "https://")) endpoint.remove_prefix(8);
    else if (endpoint.find("://") != std::string_view::npos) return std::nullopt;
    while (!endpoint.empty() && endpoint.back() == '/') endpoint.remove_suffix(1);
    if (endpoint.empty()) return std::nullopt;
    return std::string(endpoint);
}

OssSettingsRead read_oss_settings() {
    OssSettingsRead out;
    // A value copied with a blank or a line break around it would sign
    // differently (or name another host): settings are taken trimmed.
    auto take = [&](const char* key, std::string& into) {
        if (auto v = read_setting(key, &out.file_problem)) into = std::string(trim_white(*v));
        if (into.empty()) out.missing.emplace_back(key);
    };
    take("oss_bucket", out.settings.bucket);
    take("oss_endpoint", out.settings.endpoint);
    take("oss_access_key_id", out.settings.access_key_id);
    take("oss_access_key_secret", out.settings.access_key_secret);
    if (!out.settings.endpoint.empty()) {
        if (auto host = oss_endpoint_host(out.settings.endpoint)) out.settings.endpoint = *host;
        else out.invalid = fmt::format("报障存储地址 oss_endpoint 必须是 HTTPS 主机名: {}", out.settings.endpoint);
    }
    return out;
}

}  // namespace borvane
