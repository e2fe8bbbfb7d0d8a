/*
 * Resizes the session's terminal under its lock; without a master it succeeds and does nothing.
 */
#include <algorithm>

#include <fmt/format.h>

#include "pty/pty_commands.hpp"
#include "pty/pty_pair.hpp"

namespace borvane {

Reply pty_resize(LockedSession& locked, std::uint16_t rows, std::uint16_t cols) {
    std::lock_guard<std::mutex> lock(locked.lock);
    PtyMaster* master = locked.session.master.get();
    if (!master) return Reply::success();
    std::string error;
    // Sizes are floored at 5 rows and 20 columns, so a 2x10 request resizes to 5x20.
    if (!master->resize(std::max<std::uint16_t>(rows, 5), std::max<std::uint16_t>(cols, 20), error))
        return Reply::failure(fmt::format("Failed to resize PTY: {}", error));
    return Reply::success();
}

}  // namespace borvane
