#include "lib/commands.hpp"
#include "pty/pty_child.hpp"

namespace borvane {

Reply pty_is_running(AppState& state) {
    std::lock_guard<std::mutex> lock(state.session->lock);
    ChildSlot& slot = *state.session->session.child;
    std::lock_guard<std::mutex> slot_lock(slot.lock);
    return Reply::success(slot.child && slot.child->poll().state == PtyChild::State::Running);
}

}  // namespace borvane
