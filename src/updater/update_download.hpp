// The download of a release image, run on a thread of its own.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/event_sink.hpp"
#include "util/http.hpp"

namespace borvane {

struct UpdateDownloadJob {
    std::shared_ptr<EventSink> events;
    std::string url;                        // as passed
    std::string folder;                     // our private folder, empty when there is none
    std::string destination;                // path bytes, inside `folder`
    std::string destination_text;           // the path as UTF-8 text
    std::optional<std::string> signature;   // Base64, from the manifest
    std::optional<std::string> version;     // the release the signature must name
    std::optional<std::string> public_key;  // Base64, the release key setting
    std::string settings_problem;           // why the settings file was passed over, if it was
    long stall_timeout_s = kHttpStallTimeoutS;
    std::optional<std::string> refused;  // why no file can be made, for the create error
};

// Downloads the image to the destination, created afresh in the private
// folder, reporting through "update-download-progress" events; checks the
// signature over the version and the digest of the bytes written and, when it
// is good, makes the image executable through its descriptor and hands it to
// the installer. Ends with exactly one "finished" or "error" event. A file
// that was not verified is never executable; a rejected one is removed.
void run_update_download(const UpdateDownloadJob& job);

}  // namespace borvane
