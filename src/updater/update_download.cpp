#include "updater/update_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "core/reply.hpp"
#include "updater/image_signature.hpp"
#include "updater/installer_launch.hpp"
#include "util/errors.hpp"
#include "util/http.hpp"
#include "util/settings.hpp"

namespace borvane {

namespace {

constexpr const char* kEvent = "update-download-progress";

// The size a server announced: an optional '+' and digits that fit 64 bits.
std::uint64_t announced_size(const std::optional<std::string>& header) {
    if (!header) return 0;
    std::string_view text(*header);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

// A size as the update dialog writes one: 1024-based, one decimal, B to GB.
std::string size_text(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (unit < 3 && value >= 1024.0) {
        value /= 1024.0;
        ++unit;
    }
    return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

class Progress {
public:
    explicit Progress(const UpdateDownloadJob& job) : job_(job) {}

    void send(const char* status, std::uint64_t downloaded, std::uint64_t total, double percent,
              const std::string& message, bool with_path = false) {
        Json payload{{"downloaded_bytes", downloaded},
                     {"total_bytes", total},
                     {"percent", std::isfinite(percent) ? Json(percent) : Json(nullptr)},
                     {"status", status},
                     {"message", message},
                     {"file_path", with_path ? Json(job_.destination_text) : Json(nullptr)}};
        job_.events->emit(kEvent, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    }

private:
    const UpdateDownloadJob& job_;
};

// The files and folders of the downloads now running. Made on first use and
// never destroyed: exit handlers read it while download threads still run.
struct Running {
    std::mutex lock;
    std::map<std::string, std::string> files;  // file -> its folder
};

Running& running() {
    static Running* r = new Running;
    return *r;
}

void track(const UpdateDownloadJob& job) {
    static std::once_flag at_exit;
    std::call_once(at_exit, [] { std::atexit(abandon_update_downloads); });
    std::lock_guard<std::mutex> g(running().lock);
    running().files[job.destination] = job.folder;
}

void untrack(const UpdateDownloadJob& job) {
    std::lock_guard<std::mutex> g(running().lock);
    running().files.erase(job.destination);
}

}  // namespace

void abandon_update_downloads() {
    std::lock_guard<std::mutex> g(running().lock);
    for (const auto& [file, folder] : running().files) {
        ::unlink(file.c_str());
        if (!folder.empty()) ::rmdir(folder.c_str());
    }
    running().files.clear();
}

void run_update_download(const UpdateDownloadJob& job, std::uint64_t size_limit) {
    Progress progress(job);
    progress.send("downloading", 0, 0, 0.0, "正在连接更新服务器...");
    auto remove_folder = [&] {
        if (!job.folder.empty()) ::rmdir(job.folder.c_str());
    };
    if (job.refused) {
        remove_folder();
        progress.send("error", 0, 0, 0.0, fmt::format("创建临时更新文件失败: {}", *job.refused));
        return;
    }

    HttpRequest request;
    request.url = job.url;
    request.headers = {{"User-Agent", "BorvaneStudio-Updater"}};
    request.stall_timeout_s = job.least_speed.seconds;
    request.least_bytes_per_s = job.least_speed.bytes_per_s;
    request.max_announced_bytes = size_limit;
    HttpResponse response;

    enum class Stop { None, Status, Create, Write, AnnouncedTooLarge, PastLimit, PastAnnounced };
    Stop stop = Stop::None;
    std::string stop_reason;
    bool answered = false;
    std::uint64_t total = 0;
    std::uint64_t downloaded = 0;
    double last_sent = -1.0;
    int fd = -1;
    Sha256Stream digest;

    HttpCallbacks callbacks;
    callbacks.on_headers = [&](const HttpResponse& r) {
        answered = true;
        if (r.status >= 400) {
            stop = Stop::Status;
            return;
        }
        total = announced_size(r.header("Content-Length"));
        if (total > size_limit) {
            stop = Stop::AnnouncedTooLarge;
            return;
        }
        // The folder is ours alone and new; O_EXCL and O_NOFOLLOW still make
        // sure the file is one this download created.
        fd = ::open(job.destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            stop = Stop::Create;
            stop_reason = os_error_text(errno);
        } else {
            track(job);
        }
    };
    callbacks.on_body = [&](std::string_view chunk) {
        if (stop != Stop::None) return false;
        // No byte past the limit, or past the announced size, reaches the
        // disk: the chunk that would cross it is not written.
        if (chunk.size() > (total > 0 ? total : size_limit) - downloaded) {
            stop = total > 0 ? Stop::PastAnnounced : Stop::PastLimit;
            return false;
        }
        if (auto error = write_all(fd, chunk)) {
            stop = Stop::Write;
            stop_reason = *error;
            return false;
        }
        digest.update(chunk);
        downloaded += chunk.size();
        const double percent =
            total > 0 ? std::min(100.0, static_cast<double>(downloaded) / static_cast<double>(total) * 100.0) : 0.0;
        if (percent - last_sent >= 1.0 || downloaded == total) {
            progress.send("downloading", downloaded, total, percent,
                          fmt::format("正在下载更新包... ({:.1f}%)", percent));
            last_sent = percent;
        }
        return true;
    };

    const auto transfer_error = http_perform(request, response, callbacks);
    // libcurl may refuse the announced length itself, before the headers
    // reach us.
    if (response.too_large && stop == Stop::None) {
        stop = Stop::AnnouncedTooLarge;
        total = announced_size(response.header("Content-Length"));
    }
    auto close_file = [&] {
        if (fd >= 0) ::close(fd);
        fd = -1;
    };
    // A partial or refused image is of no use and may be large: it goes,
    // with its folder.
    auto discard = [&] {
        if (fd >= 0) ::unlink(job.destination.c_str());
        close_file();
        remove_folder();
        untrack(job);
    };
    auto fail = [&](std::uint64_t done, std::uint64_t size, const std::string& message) {
        discard();
        progress.send("error", done, size, 0.0, message);
    };

    switch (stop) {
        case Stop::None:
            break;
        case Stop::Status:
            return fail(0, 0, fmt::format("下载连接失败: {}: status code {}", job.url, response.status));
        case Stop::Create:
            return fail(0, 0, fmt::format("创建临时更新文件失败: {}", stop_reason));
        case Stop::Write:
            return fail(downloaded, total, fmt::format("写入更新文件失败: {}", stop_reason));
        case Stop::AnnouncedTooLarge:
            return fail(
                0, total,
                total > 0 ? fmt::format("更新包过大，已拒绝下载: 服务器声明 {}，上限为 {}", size_text(total),
                                        size_text(size_limit))
                          : fmt::format("更新包过大，已拒绝下载: 服务器声明的大小超过上限 {}", size_text(size_limit)));
        case Stop::PastLimit:
            return fail(downloaded, total, fmt::format("更新包过大，已停止下载: 超过上限 {}", size_text(size_limit)));
        case Stop::PastAnnounced:
            return fail(
                downloaded, total,
                fmt::format("更新包大小与服务器声明不符，已停止下载: 收到的数据超过声明的 {}", size_text(total)));
    }
    if (transfer_error) {
        if (!answered) return fail(0, 0, fmt::format("下载连接失败: {}", *transfer_error));
        // Said in both languages: it is the one failure the user can act on
        // (another network, later), and the dialog shows it as it comes.
        if (response.timed_out) {
            const std::string speed = size_text(static_cast<std::uint64_t>(job.least_speed.bytes_per_s));
            return fail(downloaded, total,
                        fmt::format("下载速度过慢，已停止下载: 连续 {0} 秒低于 {1}/s\n"
                                    "The download was too slow and was stopped: under {1}/s for {0} s",
                                    job.least_speed.seconds, speed));
        }
        return fail(downloaded, total, fmt::format("读取下载流异常: {}", *transfer_error));
    }

    // What is checked is the digest of exactly the bytes written to this
    // descriptor, and the same descriptor is made executable.
    auto reason = check_release_signature(job.version, digest.hex(), job.signature, job.public_key);
    struct stat st {};
    if (!reason && (::fchmod(fd, 0755) != 0 || ::fstat(fd, &st) != 0))
        reason = fmt::format("无法设置更新包权限: {}", os_error_text(errno));
    if (reason) {
        if (!job.public_key) reason = with_settings_problem(*reason, job.settings_problem);
        return fail(downloaded, total, fmt::format("更新包签名校验失败，已拒绝安装: {}", *reason));
    }
    close_file();
    untrack(job);
    remember_verified_image(job.destination, st);
    progress.send("finished", downloaded, total, 100.0, "下载完成，正在自动唤起安装程序...", true);
    // The download has ended and been answered: an installer that does not
    // start leaves the image in place for the installer button.
    (void)launch_installer(job.destination);
}

}  // namespace borvane
