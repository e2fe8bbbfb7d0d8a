/*
 * On a Destroyed window event, kills the terminal session while holding its lock; other events do
 * nothing.
 */
#include "pty/window_hook.hpp"

#include "pty/kill_pty_session.hpp"

namespace borvane {

void handle_window_event(const std::shared_ptr<LockedSession>& session, WindowEvent event) {
    if (event != WindowEvent::Destroyed) return;
    std::lock_guard<std::mutex> lock(session->lock);
    kill_pty_session(session->session);
}

}  // namespace borvane
