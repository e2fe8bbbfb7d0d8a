#include <fmt/format.h>

#include "lib/commands.hpp"
#include "pty/pty_pair.hpp"

namespace borvane {

Reply pty_write(AppState& state, const std::string& data) {
    std::lock_guard<std::mutex> lock(state.session->lock);
    PtyWriter* writer = state.session->session.writer.get();
    if (!writer) return Reply::failure("No active PTY session");
    std::string error;
    if (!writer->write_all(data, error)) return Reply::failure(fmt::format("Failed to write to PTY: {}", error));
    if (!writer->flush(error)) return Reply::failure(fmt::format("Failed to flush: {}", error));
    return Reply::success();
}

}  // namespace borvane
