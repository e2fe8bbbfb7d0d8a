// Run-time settings: the environment variable BORVANE_STUDIO_<KEY> first, then
// the key of $XDG_CONFIG_HOME/borvane-studio/settings.json, then the value the
// program was built with. Read when a command needs them, never at start-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace borvane {

// Keys: "update_manifest_url", "update_public_key", "oss_bucket",
// "oss_endpoint", "oss_access_key_id", "oss_access_key_secret".
// A blank value counts as not set.
std::optional<std::string> read_setting(std::string_view key);

}  // namespace borvane
