/*
 * Chooses the file name for a downloaded update, makes a private, locked folder for it under
 * TMPDIR or /tmp, and sweeps folders left behind by earlier downloads. create_update_folder makes
 * a mkdtemp folder named after the process id and holds an exclusive flock on it for as long as
 * the returned lock lives. remove_left_update_folders skips any folder whose lock it cannot take
 * at once, so a running download keeps its folder. Both use still_there to detect that a folder
 * was removed or replaced between opening and locking.
 */
#include "updater/update_destination.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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
    // A caller's non-blank name is used as it stands, untrimmed. Otherwise the name is the last
    // path segment of the URL before any query, provided that segment has a dot.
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

// Whether `name` is one this program gives its folders: "<prefix><pid>-XXXXXX".
bool update_folder_name(std::string_view name) {
    if (!name.starts_with(kFolderPrefix)) return false;
    name.remove_prefix(kFolderPrefix.size());
    const auto dash = name.find('-');
    // The pid part must be 1 to 10 characters, and exactly six characters, the ones mkdtemp fills
    // in, must follow the dash. Example: "4242-a1B2c3" has its dash at 4 and size 11, and 11 - 4 =
    // 7.
    if (dash == 0 || dash == std::string_view::npos || dash > 10 || name.size() - dash != 7) return false;
    return name.substr(0, dash).find_first_not_of("0123456789") == std::string_view::npos;
}

// A folder we may empty: a real folder (not a link) of ours, holding only
// regular files of ours none of which may run.
bool unfinished(int folder, std::vector<std::string>& files) {
    struct stat st {};
    // The descriptor is duplicated because closedir closes the one fdopendir took, while the
    // caller's UniqueFd still owns the original.
    if (::fstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    const int fd = ::dup(folder);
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
        // A single link, subfolder, foreign or executable entry makes the whole folder be kept.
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

// Whether `folder` is still the entry `name` of `root`: a sweep may have
// removed it between its making and its locking.
bool still_there(int root, const char* name, int folder) {
    struct stat a {
    }, b{};
    return ::fstatat(root, name, &a, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(folder, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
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
        if (!update_folder_name(name)) continue;
        UniqueFd folder(::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Held by the program that downloads into it, wherever that runs.
        if (!folder || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) continue;
        std::vector<std::string> files;
        if (!still_there(::dirfd(dir), name.c_str(), folder.get()) || !unfinished(folder.get(), files)) continue;
        // Files are unlinked through the locked descriptor, so they are removed from the folder
        // that was checked, not from whatever the name points to now.
        for (const std::string& file : files) ::unlinkat(folder.get(), file.c_str(), 0);
        ::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(dir);
}

UpdateFolder create_update_folder() {
    const std::string root = temporary_folder();
    UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd) return {{}, nullptr, os_error_text(errno)};
    while (true) {
        std::string pattern = join_path(root, fmt::format("{}{}-XXXXXX", kFolderPrefix, ::getpid()));
        if (::mkdtemp(pattern.data()) == nullptr) return {{}, nullptr, os_error_text(errno)};
        const std::string name = pattern.substr(pattern.rfind('/') + 1);
        auto lock = std::make_shared<UniqueFd>(
            ::openat(root_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // This lock blocks, so it waits out a sweep that currently holds the new folder.
        if (!*lock || ::flock(lock->get(), LOCK_EX) != 0) {
            const std::string why = os_error_text(errno);
            ::rmdir(pattern.c_str());
            return {{}, nullptr, why};
        }
        // A sweep that took the lock first removed the new, empty folder:
        // make another.
        if (still_there(root_fd.get(), name.c_str(), lock->get()))
            return {std::move(pattern), std::move(lock), std::nullopt};
    }
}

}  // namespace borvane
