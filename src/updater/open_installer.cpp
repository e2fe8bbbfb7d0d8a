#include "updater/updater_commands.hpp"
#include "updater/installer_launch.hpp"

namespace borvane {

// Only an image this program downloaded and found correctly signed, unchanged
// since, is ever run; any other file is refused untouched.
Reply cmd_open_installer(const std::string& file_path) {
    if (auto error = launch_installer(file_path)) return Reply::failure(*error);
    return Reply::success();
}

}  // namespace borvane
