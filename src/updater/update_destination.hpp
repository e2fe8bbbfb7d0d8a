// Where a downloaded release image is written.
#pragma once

#include <optional>
#include <string>

namespace borvane {

// `filename` when it holds a non-blank character (as passed); else the last
// segment of the address before any '?' when that segment has a '.'; else
// "Borvane_Studio_Update.AppImage".
std::string update_file_name(const std::string& download_url, const std::optional<std::string>& filename);

// The temporary folder (TMPDIR when set, else /tmp) joined with `name`.
std::string update_destination(const std::string& name);

}  // namespace borvane
