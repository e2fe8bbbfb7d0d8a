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

}  // namespace

void run_update_download(const UpdateDownloadJob& job) {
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
    request.stall_timeout_s = job.stall_timeout_s;
    HttpResponse response;

    enum class Stop { None, Status, Create, Write };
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
        // The folder is ours alone and new; O_EXCL and O_NOFOLLOW still make
        // sure the file is one this download created.
        fd = ::open(job.destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            stop = Stop::Create;
            stop_reason = os_error_text(errno);
        }
    };
    callbacks.on_body = [&](std::string_view chunk) {
        if (stop != Stop::None) return false;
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
    auto close_file = [&] {
        if (fd >= 0) ::close(fd);
        fd = -1;
    };

    if (stop == Stop::Status) {
        remove_folder();
        progress.send("error", 0, 0, 0.0, fmt::format("下载连接失败: {}: status code {}", job.url, response.status));
        return;
    }
    if (stop == Stop::Create) {
        remove_folder();
        progress.send("error", 0, 0, 0.0, fmt::format("创建临时更新文件失败: {}", stop_reason));
        return;
    }
    if (stop == Stop::Write) {
        close_file();
        progress.send("error", downloaded, total, 0.0, fmt::format("写入更新文件失败: {}", stop_reason));
        return;
    }
    if (transfer_error) {
        close_file();
        if (!answered) {
            remove_folder();
            progress.send("error", 0, 0, 0.0, fmt::format("下载连接失败: {}", *transfer_error));
        } else {
            progress.send("error", downloaded, total, 0.0, fmt::format("读取下载流异常: {}", *transfer_error));
        }
        return;
    }

    // What is checked is the digest of exactly the bytes written to this
    // descriptor, and the same descriptor is made executable.
    auto reason = check_release_signature(job.version, digest.hex(), job.signature, job.public_key);
    struct stat st {};
    if (!reason && (::fchmod(fd, 0755) != 0 || ::fstat(fd, &st) != 0))
        reason = fmt::format("无法设置更新包权限: {}", os_error_text(errno));
    close_file();
    if (reason) {
        ::unlink(job.destination.c_str());
        remove_folder();
        if (!job.public_key) reason = with_settings_problem(*reason, job.settings_problem);
        progress.send("error", downloaded, total, 0.0, fmt::format("更新包签名校验失败，已拒绝安装: {}", *reason));
        return;
    }
    remember_verified_image(job.destination, st);
    progress.send("finished", downloaded, total, 100.0, "下载完成，正在自动唤起安装程序...", true);
    // The download has ended and been answered: an installer that does not
    // start leaves the image in place for the installer button.
    (void)launch_installer(job.destination);
}

}  // namespace borvane
