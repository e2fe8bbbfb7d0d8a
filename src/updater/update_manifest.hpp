// The release manifest latest.json and its strict reader.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace borvane {

struct RemotePlatformInfo {
    std::string url;
    std::optional<std::string> signature;
};

struct RemoteLatestManifest {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // A platform key given twice keeps its last value.
    std::optional<std::map<std::string, RemotePlatformInfo>> platforms;
    std::optional<std::string> url;
};

// Reads `body` as exactly one JSON value (white space may follow) holding a
// manifest, as an object or as an array of its values in field order. Keys
// not in the record are ignored, null counts as absent for optional fields.
// On failure the answer is the reader's text, "Failed to read JSON: {} at
// line {} column {}".
std::variant<RemoteLatestManifest, std::string> read_update_manifest(std::string_view body);

}  // namespace borvane
