#include "pty/pty_commands.hpp"
#include "pty/kill_pty_session.hpp"

namespace borvane {

Reply pty_kill(LockedSession& locked) {
    stop_pty_session(locked);
    return Reply::success();
}

}  // namespace borvane
