#include "updater/installer_launch.hpp"

#include <sys/stat.h>

#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "util/spawn_detached.hpp"

namespace borvane {

namespace {

struct ImageIdentity {
    std::string path;
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;

    bool same_file(const struct stat& st) const {
        return st.st_dev == device && st.st_ino == inode && st.st_size == size &&
               st.st_mtim.tv_sec == modified.tv_sec && st.st_mtim.tv_nsec == modified.tv_nsec;
    }
};

std::mutex verified_lock;
std::vector<ImageIdentity> verified;

}  // namespace

void remember_verified_image(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    std::lock_guard<std::mutex> guard(verified_lock);
    std::erase_if(verified, [&](const ImageIdentity& v) { return v.path == path; });
    verified.push_back({path, st.st_dev, st.st_ino, st.st_size, st.st_mtim});
}

bool is_verified_image(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    std::lock_guard<std::mutex> guard(verified_lock);
    for (const auto& v : verified)
        if (v.path == path && v.same_file(st)) return true;
    return false;
}

std::optional<std::string> launch_installer(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fmt::format("安装包文件不存在: {}", path);
    ::chmod(path.c_str(), 0755);
    std::string ignored;
    spawn_detached({"xdg-open", path}, ignored);
    return std::nullopt;
}

}  // namespace borvane
