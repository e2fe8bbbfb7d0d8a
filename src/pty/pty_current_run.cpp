#include <nlohmann/json.hpp>

#include "pty/output_backlog.hpp"
#include "pty/pty_child.hpp"
#include "pty/pty_commands.hpp"

namespace borvane {

Reply pty_current_run(const std::shared_ptr<EventSink>& events, LockedSession& locked, bool take_output) {
    std::lock_guard<std::mutex> lock(locked.lock);
    PtySession& session = locked.session;
    ChildSlot& slot = *session.child;
    std::lock_guard<std::mutex> slot_lock(slot.lock);
    const std::uint64_t id = session.generation->load();
    // A run that ended while no page was there is taken back too: the page
    // shows its output, then its end.
    const bool running = slot.child && slot.child->poll().state == PtyChild::State::Running;
    if (!running && !(slot.child && session.output->ended_while_away(id))) return Reply::success(nullptr);
    nlohmann::ordered_json answer;
    answer["session_id"] = id;
    answer["run"] = session.run ? nlohmann::ordered_json(*session.run) : nlohmann::ordered_json(nullptr);
    if (!take_output) return Reply::success(answer);
    if (auto kept = session.output->hand_over(id, *events)) answer["backlog"] = *kept;
    return Reply::success(answer);
}

}  // namespace borvane
