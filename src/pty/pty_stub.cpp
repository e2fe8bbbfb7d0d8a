// Placeholder until the terminal session lands.
#include "lib/commands.hpp"
#include "pty/window_hook.hpp"

namespace borvane {

class PtyChild {};
class PtyWriter {};
class PtyMaster {};

ChildSlot::ChildSlot() = default;
ChildSlot::~ChildSlot() = default;
// Each session gets its own child slot and a generation counter at zero, held by shared pointers
// so every holder sees the same slot and count.
PtySession::PtySession()
    : child(std::make_shared<ChildSlot>()), generation(std::make_shared<std::atomic<std::uint64_t>>(0)) {}
PtySession::~PtySession() = default;
PtySession::PtySession(PtySession&&) noexcept = default;
PtySession& PtySession::operator=(PtySession&&) noexcept = default;

Reply pty_spawn(const std::shared_ptr<EventSink>&, AppState&, const std::string&, const std::vector<std::string>&,
                const OptText&, std::uint16_t, std::uint16_t) {
    return Reply::failure("not implemented");
}
Reply pty_write(AppState&, const std::string&) { return Reply::failure("No active PTY session"); }
// Resizing reports success even when no session exists.
Reply pty_resize(AppState&, std::uint16_t, std::uint16_t) { return Reply::success(); }
Reply pty_kill(AppState& state) {
    std::lock_guard<std::mutex> g(state.session->lock);
    // Bumping the generation under the session lock is all a stop does here, since pty_spawn never
    // creates a child.
    state.session->session.generation->fetch_add(1);
    return Reply::success();
}
Reply pty_is_running(AppState&) { return Reply::success(false); }

void handle_window_event(const std::shared_ptr<LockedSession>& session, WindowEvent event) {
    // Only a destroyed window counts; other events return before the lock is taken.
    if (event != WindowEvent::Destroyed) return;
    std::lock_guard<std::mutex> g(session->lock);
    session->session.generation->fetch_add(1);
}

}  // namespace borvane
