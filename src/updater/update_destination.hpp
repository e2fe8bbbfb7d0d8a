// Where a downloaded release image is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace borvane {

// `filename` when it holds a non-blank character (as passed); else the last
// segment of the address before any '?' when that segment has a '.'; else
// "Borvane_Studio_Update.AppImage".
std::string update_file_name(const std::string& download_url, const std::optional<std::string>& filename);

// Whether `name` names a file directly inside a folder: not empty, not "."
// or "..", and without '/' or NUL.
bool is_bare_file_name(std::string_view name);

// The temporary folder: TMPDIR when set, else /tmp.
std::string temporary_folder();

// A fresh folder of our own (mode 0700) inside the temporary folder, so that
// no other account can plant, replace or rewrite the image in it. Answers the
// folder's path, or the system's reason it could not be made.
struct UpdateFolder {
    std::string path;
    std::optional<std::string> error;
};
UpdateFolder create_update_folder();

}  // namespace borvane
