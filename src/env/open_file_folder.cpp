/*
 * Opens the folder that holds a file with xdg-open. The path must pass stat, and its parent is
 * computed by splitting on separators. The parent is made absolute before it goes to a detached
 * opener process, and any start error becomes the reply.
 */
#include "env/open_file_folder.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "env/env_commands.hpp"
#include "util/paths.hpp"
#include "util/spawn_detached.hpp"

namespace borvane {

std::string parent_folder(const std::string& path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        // "." counts only where it is not the first component of a relative path.
        if (!part.empty() && !(part == "." && (absolute || !parts.empty()))) parts.push_back(part);
        i = j + 1;
    }
    // Reached only when the path holds no kept component, so "//" gives "/" and "" gives "".
    if (parts.empty()) return absolute ? "/" : "";
    // Dropping the last kept component gives the parent. ".." is kept as a plain name, so "a/b/.."
    // gives "a/b".
    parts.pop_back();
    std::string out = absolute ? "/" : "";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    return out;
}

std::string folder_for_opener(const std::string& folder) {
    if (folder.starts_with('/')) return folder;
    if (const auto cwd = current_dir()) return folder.empty() ? *cwd : join_path(*cwd, folder);
    return folder.empty() ? "./" : join_path(".", folder);
}

Reply cmd_open_file_folder(const std::string& file_path) {
    struct stat st {};
    // The error message echoes the path exactly as sent, repeated separators included.
    if (::stat(file_path.c_str(), &st) != 0) return Reply::failure(fmt::format("路径不存在: {}", file_path));
    std::string error;
    if (!spawn_detached({"xdg-open", folder_for_opener(parent_folder(file_path))}, error)) {
        return Reply::failure(fmt::format("打开文件目录失败: {}", error));
    }
    return Reply::success();
}

}  // namespace borvane
