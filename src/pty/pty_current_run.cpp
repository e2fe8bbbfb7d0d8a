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
    // A run that has ended says how: what stands in for the page shows it.
    if (auto end = session.output->end_while_away(id)) {
        auto payload = nlohmann::json::parse(*end, nullptr, false);
        answer["exit_code"] = payload.is_object() && payload.contains("exit_code") ? payload["exit_code"] : nullptr;
    }
    if (!take_output) return Reply::success(answer);
    if (auto kept = session.output->hand_over(id, *events)) {
        answer["backlog"] = kept->text;
        // Whether the page has the run's output from its first line (a
        // calibration works out its phase from its prompts only then).
        answer["backlog_from_start"] = kept->from_start;
    }
    return Reply::success(answer);
}

}  // namespace borvane
