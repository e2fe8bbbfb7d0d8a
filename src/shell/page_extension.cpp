#include "shell/page_extension.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "util/errors.hpp"
#include "util/unique_fd.hpp"

// The extension's bytes, placed by page_extension_image.S.
extern "C" const unsigned char borvane_page_extension_start[];
extern "C" const unsigned char borvane_page_extension_end[];

namespace borvane {

namespace {

constexpr std::string_view kFolderPrefix = "borvane-studio-page-";
constexpr const char* kFileName = "libborvane-page.so";

std::string& written_folder() {
    static std::string folder;
    return folder;
}

void remove_folder(const std::string& folder) {
    ::unlink((folder + "/" + kFileName).c_str());
    ::rmdir(folder.c_str());
}

// Folders of runs whose process is gone: "<prefix><pid>-XXXXXX", ours, not links.
void remove_left_folders(const std::string& runtime) {
    DIR* dir = ::opendir(runtime.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name.substr(0, kFolderPrefix.size()) != kFolderPrefix) continue;
        const long pid = std::strtol(std::string(name.substr(kFolderPrefix.size())).c_str(), nullptr, 10);
        if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string folder = runtime + "/" + std::string(name);
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        remove_folder(folder);
    }
    ::closedir(dir);
}

}  // namespace

std::string write_page_extension(std::string& error) {
    const std::string runtime = g_get_user_runtime_dir();
    remove_left_folders(runtime);
    std::string folder = fmt::format("{}/{}{}-XXXXXX", runtime, kFolderPrefix, ::getpid());
    if (!::mkdtemp(folder.data())) {
        error = fmt::format("Could not make a folder for the page extension in {}: {}", runtime, os_error_text(errno));
        return {};
    }
    const std::string file = folder + "/" + kFileName;
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0500));
    const std::string_view image(reinterpret_cast<const char*>(borvane_page_extension_start),
                                 static_cast<std::size_t>(borvane_page_extension_end - borvane_page_extension_start));
    const MaybeError failed = fd ? write_all(fd.get(), image) : MaybeError(os_error_text(errno));
    if (failed) {
        error = fmt::format("Could not write the page extension to {}: {}", file, *failed);
        remove_folder(folder);
        return {};
    }
    written_folder() = folder;
    std::atexit([] { remove_folder(written_folder()); });
    return folder;
}

}  // namespace borvane
