// Where issue reports are stored, and the credentials to store them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace borvane {

struct OssSettings {
    std::string bucket;
    std::string endpoint;  // host name, optionally with ":port"
    std::string access_key_id;
    std::string access_key_secret;  // signing key only: never logged, shown, sent or stored
};

struct OssSettingsRead {
    OssSettings settings;
    std::vector<std::string> missing;    // keys not set, in reading order
    std::string file_problem;            // why the settings file was passed over, if it was
    std::optional<std::string> invalid;  // why the endpoint cannot be used
};

// The host of an endpoint setting: as written, or without its "https://"
// (letters without case) and trailing '/'. None for another scheme.
std::optional<std::string> oss_endpoint_host(std::string_view endpoint);

// Reads oss_bucket, oss_endpoint, oss_access_key_id and oss_access_key_secret,
// trimmed of white space; the endpoint reduced to its host.
OssSettingsRead read_oss_settings();

}  // namespace borvane
