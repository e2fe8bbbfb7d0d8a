#include <nlohmann/json.hpp>

#include "pty/pty_child.hpp"
#include "pty/pty_commands.hpp"

namespace borvane {

Reply pty_current_run(LockedSession& locked) {
    std::lock_guard<std::mutex> lock(locked.lock);
    PtySession& session = locked.session;
    ChildSlot& slot = *session.child;
    std::lock_guard<std::mutex> slot_lock(slot.lock);
    if (!slot.child || slot.child->poll().state != PtyChild::State::Running) return Reply::success(nullptr);
    nlohmann::ordered_json answer;
    answer["session_id"] = session.generation->load();
    answer["run"] = session.run ? nlohmann::ordered_json(*session.run) : nlohmann::ordered_json(nullptr);
    return Reply::success(answer);
}

}  // namespace borvane
