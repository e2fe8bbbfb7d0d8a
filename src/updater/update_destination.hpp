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
// no other account can plant, replace or rewrite the image in it; its name
// carries this process's id. Answers the folder's path, or the system's
// reason it could not be made.
struct UpdateFolder {
    std::string path;
    std::optional<std::string> error;
};
UpdateFolder create_update_folder();

// Removes, from the temporary folder `root`, the update folders of programs
// that are gone and never finished their download (a kill, a crash, a power
// cut): a folder of ours, named for a process that no longer runs, with no
// verified image in it (the one image made executable). Folders of running
// programs and verified images waiting for their installer stay.
void remove_left_update_folders(const std::string& root = temporary_folder());

}  // namespace borvane
