/*
 * Wraps POSIX calls for files, folders and the user's environment. The status tests and
 * file_identity share stat_follow, which follows links, so any failing stat reads as absent.
 * list_directory reports what readdir's d_type says, and entry_is_directory stats a path only when
 * that kind is Unknown. user_folder builds on absolute_home, which tries home_folder and then the
 * password database, with environment values read through env_text.
 */
#include "util/paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "util/text.hpp"

namespace borvane {

std::string join_path(std::string_view base, std::string_view part) {
    std::string out(base);
    // "a" + "b" and "a/" + "b" both give "a/b"; "" + "b" gives "b" with no leading slash.
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
    return out;
}

namespace {

bool stat_follow(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

}  // namespace

bool path_exists(const std::string& path) {
    struct stat st {};
    return stat_follow(path, st);
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat_follow(path, st) && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return stat_follow(path, st) && S_ISREG(st.st_mode);
}

bool list_directory(const std::string& dir, const std::function<void(std::string_view name, EntryKind kind)>& visit) {
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    if (!d) return false;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d.get());
        if (!e) break;  // the end, or an entry that cannot be read: either way nothing more
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        EntryKind kind = EntryKind::Unknown;
        // Links stay Unknown even when d_type says DT_LNK, so entry_is_directory later stats them
        // and sees through to a linked folder.
        if (e->d_type == DT_DIR) {
            kind = EntryKind::Directory;
        } else if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) {
            kind = EntryKind::Other;
        }
        visit(name, kind);
    }
    return true;
}

bool entry_is_directory(const std::string& path, EntryKind kind) {
    if (kind == EntryKind::Directory) return true;
    if (kind == EntryKind::Other) return false;
    return is_directory(path);
}

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    // A value that is not valid UTF-8 is treated as if the variable were unset.
    if (!value || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::string home_folder() {
    if (auto home = env_text("HOME")) return *home;
    if (auto profile = env_text("USERPROFILE")) return *profile;
    return ".";
}

namespace {

bool absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::optional<std::string> absolute_home() {
    std::string home = home_folder();
    if (absolute(home)) return home;
    // A database entry larger than this buffer makes getpwuid_r fail, and the result is then
    // nothing rather than a retry.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        absolute(found->pw_dir))
        return std::string(found->pw_dir);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> user_folder(const char* xdg_var, std::string_view home_suffix) {
    // An empty value fails absolute() as well, so it falls through to the home folder.
    if (const char* value = std::getenv(xdg_var); value && absolute(value)) return std::string(value);
    if (auto home = absolute_home()) return join_path(*home, home_suffix);
    return std::nullopt;
}

std::optional<std::string> read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buf[65536];
    for (;;) {
        // Reads in 64 KiB pieces until end of file; an interrupted read is retried, and any other
        // error discards what was read so far.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            content.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return content;
}

std::optional<std::string> current_dir() {
    std::vector<char> buf(4096);
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
        if (errno != ERANGE) return std::nullopt;
        // Too small a buffer gives ERANGE: the size doubles, 4096 then 8192 and so on, until the
        // path fits.
        buf.resize(buf.size() * 2);
    }
}

std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat st {};
    // An empty path stands for the current folder, as in list_directory.
    if (!stat_follow(path.empty() ? "." : path, st)) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

}  // namespace borvane
