// The download of a release image, run on a thread of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/event_sink.hpp"
#include "util/http.hpp"
#include "util/unique_fd.hpp"

namespace borvane {

struct UpdateDownloadJob {
    std::shared_ptr<EventSink> events;
    std::string url;                        // as passed
    std::string folder;                     // our private folder, empty when there is none
    std::shared_ptr<UniqueFd> folder_lock;  // held on `folder` while the download lives
    std::string destination;                // path bytes, inside `folder`
    std::string destination_text;           // the path as UTF-8 text
    std::optional<std::string> signature;   // Base64, from the manifest
    std::optional<std::string> version;     // the release the signature must name
    std::optional<std::string> public_key;  // Base64, the release key setting
    std::string settings_problem;           // why the settings file was passed over, if it was
    // A download slower than this over that many seconds (a server that
    // stalls, or trickles a few bytes a second) ends with an error.
    struct LeastSpeed {
        long bytes_per_s = 1024;
        long seconds = 60;
    } least_speed;
    std::optional<std::string> refused;  // why no file can be made, for the create error
};

// Removes the file and the folder of every download still running: the
// program is ending, and a partial image is of no use to anyone. Called at
// exit and before a restart.
void abandon_update_downloads();

// The largest image a download takes: far above any release, and a bound on
// what a temporary folder kept in memory can lose to one.
inline constexpr std::uint64_t kUpdateImageLimit = std::uint64_t{2} << 30;

// Downloads the image to the destination, created afresh in the private
// folder, reporting through "update-download-progress" events; checks the
// signature over the version and the digest of the bytes written and, when it
// is good, makes the image executable through its descriptor and hands it to
// the installer. Ends with exactly one "finished" or "error" event.
// An answer announcing more than `size_limit` bytes is refused before a file
// is made; a body without a length stops at the limit, and one longer than
// announced when it goes past the announcement. Whatever ends in an error,
// and a download cut off by the program's end, leaves neither its file nor
// its folder; only the verified image stays, for the installer.
void run_update_download(const UpdateDownloadJob& job, std::uint64_t size_limit);

}  // namespace borvane
