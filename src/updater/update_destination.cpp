#include "updater/update_destination.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "util/errors.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace borvane {

std::string update_file_name(const std::string& download_url, const std::optional<std::string>& filename) {
    if (filename && !trim_white(*filename).empty()) return *filename;
    std::string_view path(download_url);
    path = path.substr(0, path.find('?'));
    if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    if (path.find('.') != std::string_view::npos) return std::string(path);
    return "Borvane_Studio_Update.AppImage";
}

bool is_bare_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string temporary_folder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

namespace {

constexpr std::string_view kFolderPrefix = "borvane-update-";

// The process id in a folder name "<prefix><pid>-XXXXXX", or 0.
long folder_pid(std::string_view name) {
    if (!name.starts_with(kFolderPrefix)) return 0;
    name.remove_prefix(kFolderPrefix.size());
    const auto dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || name.size() - dash != 7) return 0;
    long pid = 0;
    for (const char c : name.substr(0, dash)) {
        if (c < '0' || c > '9' || pid > 100000000) return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// A folder we may empty: a real folder (not a link) of ours, holding only
// regular files of ours none of which may run.
bool unfinished(int root, const std::string& name, std::vector<std::string>& files) {
    struct stat st {};
    if (::fstatat(root, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
        return false;
    const int fd = ::openat(root, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view file(e->d_name);
        if (file == "." || file == "..") continue;
        struct stat f {};
        if (::fstatat(::dirfd(dir), e->d_name, &f, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(f.st_mode) ||
            f.st_uid != ::geteuid() || (f.st_mode & 0111) != 0) {
            ok = false;
            break;
        }
        files.emplace_back(file);
    }
    ::closedir(dir);
    return ok;
}

}  // namespace

void remove_left_update_folders(const std::string& root) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
    for (const std::string& name : names) {
        const long pid = folder_pid(name);
        if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::vector<std::string> files;
        if (!unfinished(::dirfd(dir), name, files)) continue;
        for (const std::string& file : files) ::unlinkat(::dirfd(dir), (name + "/" + file).c_str(), 0);
        ::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(dir);
}

UpdateFolder create_update_folder() {
    std::string pattern = join_path(temporary_folder(), fmt::format("{}{}-XXXXXX", kFolderPrefix, ::getpid()));
    if (::mkdtemp(pattern.data()) == nullptr) return {{}, os_error_text(errno)};
    return {std::move(pattern), std::nullopt};
}

}  // namespace borvane
