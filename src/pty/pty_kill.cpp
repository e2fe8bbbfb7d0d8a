#include "lib/commands.hpp"
#include "pty/kill_pty_session.hpp"

namespace borvane {

Reply pty_kill(AppState& state) {
    std::lock_guard<std::mutex> lock(state.session->lock);
    kill_pty_session(state.session->session);
    return Reply::success();
}

}  // namespace borvane
