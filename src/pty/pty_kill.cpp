#include "pty/kill_pty_session.hpp"
#include "pty/pty_child.hpp"
#include "pty/pty_commands.hpp"

namespace borvane {

Reply pty_kill(LockedSession& locked, bool keep_ended) {
    std::lock_guard<std::mutex> lock(locked.lock);
    if (keep_ended) {
        ChildSlot& slot = *locked.session.child;
        std::lock_guard<std::mutex> slot_lock(slot.lock);
        // Ended already: what is left of it the reader ends, and its output
        // and end wait for the page.
        if (slot.child && slot.child->poll().state != PtyChild::State::Running) return Reply::success();
    }
    kill_pty_session(locked.session);
    return Reply::success();
}

}  // namespace borvane
