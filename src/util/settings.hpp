// Run-time settings: the environment variable BORVANE_STUDIO_<KEY> first, then
// the key of the settings file, then the value the program was built with.
// The settings file is $XDG_CONFIG_HOME/borvane-studio/settings.json, else
// .config/borvane-studio/settings.json in the home folder. Read when a command
// needs them, never at start-up, and never on the main thread: the file is
// outside input and may be slow to read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace borvane {

// Keys: "update_manifest_url", "update_public_key", "oss_bucket",
// "oss_endpoint", "oss_access_key_id", "oss_access_key_secret".
// A blank value counts as not set. Only a regular file of at most
// kMaxSettingsFileBytes holding a JSON object is read; any other file there
// counts as absent, and when `file_problem` is given it receives the file's
// path and why it was passed over (it stays empty when there is no file).
std::optional<std::string> read_setting(std::string_view key, std::string* file_problem = nullptr);

inline constexpr long kMaxSettingsFileBytes = 1 << 20;

// `message`, followed by the settings file's problem in brackets when there is one.
std::string with_settings_problem(std::string message, const std::string& file_problem);

}  // namespace borvane
