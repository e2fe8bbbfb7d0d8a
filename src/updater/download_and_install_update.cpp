#include <unistd.h>

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "updater/updater_commands.hpp"
#include "updater/update_destination.hpp"
#include "updater/update_download.hpp"
#include "util/paths.hpp"
#include "util/settings.hpp"
#include "util/text.hpp"

namespace borvane {

Reply cmd_download_and_install_update(const std::shared_ptr<EventSink>& events, const std::string& download_url,
                                      const OptText& filename, const OptText& signature, const OptText& version) {
    UpdateDownloadJob job;
    job.events = events;
    job.url = download_url;
    const std::string name = update_file_name(download_url, filename);
    if (!is_bare_file_name(name)) {
        // A name with a path in it would write, and later remove, a file
        // outside the temporary folder.
        job.refused = fmt::format("文件名必须是不含路径的单个文件名: {}", lossy_utf8(name));
        job.destination = join_path(temporary_folder(), name);
    } else if (auto folder = create_update_folder(); folder.error) {
        job.refused = *folder.error;
        job.destination = join_path(temporary_folder(), name);
    } else {
        job.folder = folder.path;
        job.folder_lock = folder.lock;
        job.destination = join_path(folder.path, name);
    }
    job.destination_text = lossy_utf8(job.destination);
    job.signature = signature;
    job.version = version;

    Json answer = job.destination_text;
    const std::string folder = job.folder;
    try {
        std::thread([job = std::move(job)]() mutable {
            // Read here and not on the main thread: the settings file is
            // outside input and may be slow to read.
            job.public_key = read_setting("update_public_key", &job.settings_problem);
            run_update_download(job, kUpdateImageLimit);
        }).detach();
    } catch (const std::system_error& e) {
        if (!folder.empty()) ::rmdir(folder.c_str());
        // Without a thread there is no download; say so the way a download would.
        Json payload{{"downloaded_bytes", 0},
                     {"total_bytes", 0},
                     {"percent", 0.0},
                     {"status", "error"},
                     {"message", fmt::format("下载连接失败: {}", e.what())},
                     {"file_path", nullptr}};
        events->emit("update-download-progress", payload.dump());
    }
    return Reply::success(std::move(answer));
}

}  // namespace borvane
