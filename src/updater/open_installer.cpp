#include <sys/stat.h>

#include <fmt/format.h>

#include "lib/commands.hpp"
#include "updater/installer_launch.hpp"

namespace borvane {

Reply cmd_open_installer(const std::string& file_path) {
    struct stat st {};
    if (::stat(file_path.c_str(), &st) != 0) return Reply::failure(fmt::format("安装包文件不存在: {}", file_path));
    // Only an image this program downloaded and found correctly signed is
    // ever run; any other file is refused untouched.
    if (!is_verified_image(file_path)) return Reply::failure(fmt::format("安装包未通过签名校验: {}", file_path));
    if (auto error = launch_installer(file_path)) return Reply::failure(*error);
    return Reply::success();
}

}  // namespace borvane
