#include <fmt/format.h>

#include "pty/pty_commands.hpp"
#include "pty/pty_pair.hpp"

namespace borvane {

Reply pty_write(LockedSession& locked, const std::string& data) {
    std::lock_guard<std::mutex> lock(locked.lock);
    PtyWriter* writer = locked.session.writer.get();
    if (!writer) return Reply::failure("No active PTY session");
    // Queued: a child that does not read its input must not hold the
    // terminal commands (or a stop) behind this write.
    std::string error;
    if (!writer->queue(data, error)) return Reply::failure(fmt::format("Failed to write to PTY: {}", error));
    return Reply::success();
}

}  // namespace borvane
