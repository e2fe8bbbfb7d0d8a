// Handing a downloaded release image to the desktop's installer.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "util/errors.hpp"

namespace borvane {

// Notes that the file at `path`, whose status `st` was taken from the open
// descriptor after it was checked and made executable, passed its signature
// check. Only such an image is ever launched.
void remember_verified_image(const std::string& path, const struct stat& st);

// Whether `path` (not following a final link) is still the very file that
// passed the check: same file, size, modification and change time. Any write
// or mode change moves the change time, which no one can set back.
bool is_verified_image(const std::string& path);

// Starts `xdg-open` on a verified image without waiting; a failure to start
// it is ignored. Fails with the user's text when the file cannot be examined
// or is not the image that was verified.
MaybeError launch_installer(const std::string& path);

}  // namespace borvane
