/*
 * Copies the extension image, held in this binary between the start and end symbols, into a new
 * private folder under the first root of page_extension_roots() that can hold it and allows
 * running programs. write_page_extension walks the roots, creating a missing one, and hands each
 * to write_into. write_into first sweeps folders left by dead runs, then checks the mount for
 * noexec, makes the folder with mkdtemp and writes the file. The chosen folder is kept in
 * written_folder() so that an atexit handler can remove it, and the refusals of all roots are
 * joined into one error text.
 */
#include "shell/page_extension.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "util/errors.hpp"
#include "util/paths.hpp"
#include "util/unique_fd.hpp"

// The extension's bytes, placed by page_extension_image.S.
extern "C" const unsigned char borvane_page_extension_start[];
extern "C" const unsigned char borvane_page_extension_end[];

namespace borvane {

namespace {

constexpr std::string_view kFolderPrefix = "borvane-studio-page-";
constexpr const char* kFileName = "libborvane-page.so";

// A function-local static, so that the capture-less atexit lambda can reach the one folder this
// run wrote.
std::string& written_folder() {
    static std::string folder;
    return folder;
}

// The file must go first, since rmdir removes only an empty folder; failures of either call are
// ignored.
void remove_folder(const std::string& folder) {
    ::unlink((folder + "/" + kFileName).c_str());
    ::rmdir(folder.c_str());
}

// Folders of runs whose process is gone: "<prefix><pid>-XXXXXX", ours, not links.
void remove_left_folders(const std::string& root) {
    DIR* dir = ::opendir(root.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name.substr(0, kFolderPrefix.size()) != kFolderPrefix) continue;
        // strtol stops at the '-' after the pid, so "borvane-studio-page-1234-aB3xYz" yields 1234;
        // a name with no digits after the prefix yields 0 and is skipped below.
        const long pid = std::strtol(std::string(name.substr(kFolderPrefix.size())).c_str(), nullptr, 10);
        // kill with signal 0 only probes: a folder counts as left over only when the probe fails
        // with ESRCH. Our own pid, a live process and any other error such as EPERM all keep it.
        if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string folder = root + "/" + std::string(name);
        struct stat st {};
        // lstat does not follow links, so a link named like our folders is not a directory here
        // and is kept, as is a folder owned by another user.
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        remove_folder(folder);
    }
    ::closedir(dir);
}

bool absolute(const char* path) { return path && path[0] == '/'; }

// A new folder of this run's own in `root`, holding the extension, or an
// empty string and why not.
std::string write_into(const std::string& root, std::string& why) {
    remove_left_folders(root);
    // WebKit loads the extension with dlopen, which a noexec mount refuses.
    struct statvfs fs {};
    // A failing statvfs does not stop the attempt; only a reported noexec flag does.
    if (::statvfs(root.c_str(), &fs) == 0 && (fs.f_flag & ST_NOEXEC)) {
        why = fmt::format("{} does not allow running programs (mounted noexec)", root);
        return {};
    }
    // The pid in the name lets a later run tell whether this process still lives; mkdtemp rewrites
    // the six X's in place (hence data()) and makes the folder with mode 0700.
    std::string folder = fmt::format("{}/{}{}-XXXXXX", root, kFolderPrefix, ::getpid());
    if (!::mkdtemp(folder.data())) {
        why = fmt::format("Could not make a folder for the page extension in {}: {}", root, os_error_text(errno));
        return {};
    }
    const std::string file = folder + "/" + kFileName;
    // O_EXCL and O_NOFOLLOW make the open fail rather than reuse or follow anything at that name;
    // mode 0500 applies to later opens, while this descriptor can still write.
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0500));
    const std::string_view image(reinterpret_cast<const char*>(borvane_page_extension_start),
                                 static_cast<std::size_t>(borvane_page_extension_end - borvane_page_extension_start));
    // When open failed, errno still holds its cause and becomes the error text.
    const MaybeError failed = fd ? write_all(fd.get(), image) : MaybeError(os_error_text(errno));
    if (failed) {
        why = fmt::format("Could not write the page extension to {}: {}", file, *failed);
        // A partly written file goes with its folder, so the next root starts clean.
        remove_folder(folder);
        return {};
    }
    return folder;
}

}  // namespace

std::vector<std::string> page_extension_roots() {
    std::vector<std::string> roots;
    // Only the first occurrence is kept, so a folder named by two variables is tried once, at its
    // best place.
    auto add = [&roots](std::string root) {
        if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(std::move(root));
    };
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); absolute(runtime)) add(runtime);
    if (auto cache = user_folder("XDG_CACHE_HOME", ".cache")) add(*cache);
    const char* tmp = std::getenv("TMPDIR");
    // /tmp stands in whenever TMPDIR is unset, empty or relative, so the list is never empty.
    add(absolute(tmp) ? tmp : "/tmp");
    return roots;
}

std::string write_page_extension(std::string& error) {
    std::string refused;
    for (const std::string& root : page_extension_roots()) {
        // A fresh account may have no cache folder yet.
        if (!is_directory(root)) g_mkdir_with_parents(root.c_str(), 0700);
        std::string why;
        const std::string folder = write_into(root, why);
        if (!folder.empty()) {
            written_folder() = folder;
            std::atexit([] { remove_folder(written_folder()); });
            return folder;
        }
        // Reasons are joined with "; ", for example "A does not allow running programs (mounted
        // noexec); B does not allow ...".
        refused += (refused.empty() ? "" : "; ") + why;
    }
    error = refused;
    return {};
}

}  // namespace borvane
