// Where issue reports are stored, and the credentials to store them.
#pragma once

#include <string>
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
    std::vector<std::string> missing;  // keys not set, in reading order
    std::string file_problem;          // why the settings file was passed over, if it was
};

// Reads oss_bucket, oss_endpoint, oss_access_key_id and oss_access_key_secret.
OssSettingsRead read_oss_settings();

}  // namespace borvane
