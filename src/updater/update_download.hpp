// The download of a release image, run on a thread of its own.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lib/event_sink.hpp"
#include "util/http.hpp"

namespace borvane {

struct UpdateDownloadJob {
    std::shared_ptr<EventSink> events;
    std::string url;                        // as passed
    std::string destination;                // path bytes
    std::string destination_text;           // the path as UTF-8 text
    std::optional<std::string> signature;   // Base64, from the manifest
    std::optional<std::string> public_key;  // Base64, the release key setting
    std::string settings_problem;           // why the settings file was passed over, if it was
    long stall_timeout_s = kHttpStallTimeoutS;
};

// Downloads the image to the destination, reporting through
// "update-download-progress" events, checks its signature and, when it is
// good, hands it to the installer. Ends with exactly one "finished" or
// "error" event. A rejected image is removed and never made executable.
void run_update_download(const UpdateDownloadJob& job);

}  // namespace borvane
