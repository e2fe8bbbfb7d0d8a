/*
 * Reports whether the session holds a child still running, taking the session lock before the slot
 * lock; no child answers false.
 */
#include "pty/pty_commands.hpp"
#include "pty/pty_child.hpp"

namespace borvane {

Reply pty_is_running(LockedSession& locked) {
    std::lock_guard<std::mutex> lock(locked.lock);
    ChildSlot& slot = *locked.session.child;
    std::lock_guard<std::mutex> slot_lock(slot.lock);
    return Reply::success(slot.child && slot.child->poll().state == PtyChild::State::Running);
}

}  // namespace borvane
