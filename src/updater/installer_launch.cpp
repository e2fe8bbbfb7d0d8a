/*
 * Keeps a process-wide list of downloaded images that passed their signature check, and opens an
 * image with xdg-open only while the file on disk still matches its record.
 * remember_verified_image stores the path together with a stat taken after verification.
 * is_verified_image, which launch_installer calls, compares a fresh lstat against that record
 * under a mutex.
 */
#include "updater/installer_launch.hpp"

#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "util/spawn_detached.hpp"

namespace borvane {

namespace {

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

struct ImageIdentity {
    std::string path;
    struct stat st;

    bool same_file(const struct stat& now) const {
        return now.st_dev == st.st_dev && now.st_ino == st.st_ino && now.st_size == st.st_size &&
               now.st_mode == st.st_mode && now.st_uid == st.st_uid && same_time(now.st_mtim, st.st_mtim) &&
               same_time(now.st_ctim, st.st_ctim);
    }
};

std::mutex verified_lock;
std::vector<ImageIdentity> verified;

}  // namespace

void remember_verified_image(const std::string& path, const struct stat& st) {
    std::lock_guard<std::mutex> guard(verified_lock);
    // At most one record is kept per path: a newer verification replaces the older one.
    std::erase_if(verified, [&](const ImageIdentity& v) { return v.path == path; });
    verified.push_back({path, st});
}

bool is_verified_image(const std::string& path) {
    struct stat st {};
    // lstat does not follow a final link, so a link placed at the path has a different inode and
    // mode and fails the match.
    if (::lstat(path.c_str(), &st) != 0) return false;
    std::lock_guard<std::mutex> guard(verified_lock);
    for (const auto& v : verified)
        if (v.path == path && v.same_file(st)) return true;
    return false;
}

MaybeError launch_installer(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return fmt::format("安装包文件不存在: {}", path);
    // The image was made executable through its descriptor right after the
    // check; anything that changed it since is not run.
    if (!is_verified_image(path)) return fmt::format("安装包未通过签名校验: {}", path);
    std::string ignored;
    spawn_detached({"xdg-open", path}, ignored);
    return std::nullopt;
}

}  // namespace borvane
