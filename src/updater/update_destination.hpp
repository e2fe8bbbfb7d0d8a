// Where a downloaded release image is written.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/unique_fd.hpp"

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
// carries this process's id for whoever looks. It is locked (an exclusive
// lock on the folder itself) for as long as `lock` is open: that is how the
// sweep below knows its download is not over, whatever process-id namespace
// it runs in. Answers the folder's path and its lock, or the system's reason
// it could not be made.
struct UpdateFolder {
    std::string path;
    std::shared_ptr<UniqueFd> lock;
    std::optional<std::string> error;
};
UpdateFolder create_update_folder();

// Removes, from the temporary folder `root`, the update folders that no
// program downloads into any more and that were never finished (a kill, a
// crash, a power cut): a folder of ours, named as ours, that nobody holds
// locked, with no verified image in it (the one image made executable).
// Folders of downloads still running and verified images waiting for their
// installer stay.
void remove_left_update_folders(const std::string& root = temporary_folder());

}  // namespace borvane
