// Handing a downloaded release image to the desktop's installer.
#pragma once

#include <optional>
#include <string>

namespace borvane {

// Notes that the image at `path`, as it is now on disk, passed its signature
// check. Only such an image is ever made executable and launched.
void remember_verified_image(const std::string& path);

// Whether the file at `path` is still the very file that passed the check
// (same file, size and modification time).
bool is_verified_image(const std::string& path);

// Makes the image executable (0755) and starts `xdg-open` on it without
// waiting; a failure of either is ignored. Fails with the user's text only
// when the file cannot be examined.
std::optional<std::string> launch_installer(const std::string& path);

}  // namespace borvane
