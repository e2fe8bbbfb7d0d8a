#include "feedback/oss_settings.hpp"

#include "util/settings.hpp"

namespace borvane {

OssSettingsRead read_oss_settings() {
    OssSettingsRead out;
    auto take = [&](const char* key, std::string& into) {
        if (auto v = read_setting(key, &out.file_problem)) into = std::move(*v);
        else out.missing.emplace_back(key);
    };
    take("oss_bucket", out.settings.bucket);
    take("oss_endpoint", out.settings.endpoint);
    take("oss_access_key_id", out.settings.access_key_id);
    take("oss_access_key_secret", out.settings.access_key_secret);
    return out;
}

}  // namespace borvane
