#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "lib/commands.hpp"
#include "updater/update_destination.hpp"
#include "updater/update_download.hpp"
#include "util/settings.hpp"
#include "util/text.hpp"

namespace borvane {

Reply cmd_download_and_install_update(const std::shared_ptr<EventSink>& events, const std::string& download_url,
                                      const OptText& filename, const OptText& signature) {
    UpdateDownloadJob job;
    job.events = events;
    job.url = download_url;
    job.destination = update_destination(update_file_name(download_url, filename));
    job.destination_text = lossy_utf8(job.destination);
    job.signature = signature;

    Json answer = job.destination_text;
    try {
        std::thread([job = std::move(job)]() mutable {
            // Read here and not on the main thread: the settings file is
            // outside input and may be slow to read.
            job.public_key = read_setting("update_public_key", &job.settings_problem);
            run_update_download(job);
        }).detach();
    } catch (const std::system_error& e) {
        // Without a thread there is no download; say so the way a download would.
        Json payload{{"downloaded_bytes", 0}, {"total_bytes", 0},        {"percent", 0.0},
                     {"status", "error"},     {"message", fmt::format("下载连接失败: {}", e.what())},
                     {"file_path", nullptr}};
        events->emit("update-download-progress", payload.dump());
    }
    return Reply::success(std::move(answer));
}

}  // namespace borvane
