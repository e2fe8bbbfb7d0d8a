#include "lib/run.hpp"

#include "lib/app_state.hpp"
#include "lib/dispatch.hpp"
#include "pty/kill_pty_session.hpp"
#include "pty/window_hook.hpp"
#include "shell/shell.hpp"
#include "util/task_pool.hpp"

namespace borvane {

namespace {

class ApplicationHost final : public CommandHost {
public:
    explicit ApplicationHost(AppState state) : state_(std::move(state)) {}
    AppState& state() override { return state_; }
    std::shared_ptr<EventSink> events() override { return shell_events(); }
    void run_task(std::function<void()> task) override { run_on_pool(TaskLane::Slow, std::move(task)); }
    void run_quick_task(std::function<void()> task) override { run_on_pool(TaskLane::Quick, std::move(task)); }

private:
    AppState state_;
};

}  // namespace

void run(int argc, char** argv) {
    AppState state = make_app_state();
    // The hook keeps its own handle to the session record.
    std::shared_ptr<LockedSession> hook_session = state.session;
    // The host lives until the process ends: tasks may still refer to it.
    static ApplicationHost* host = new ApplicationHost(std::move(state));

    ShellHandlers handlers;
    handlers.command = [](Invoke& invoke) { return dispatch_command(*host, invoke); };
    handlers.window_event = [hook_session](WindowEvent event) { handle_window_event(hook_session, event); };
    handlers.page_lost = [hook_session] {
        std::lock_guard<std::mutex> lock(hook_session->lock);
        kill_pty_session(hook_session->session);
    };
    shell_run(std::move(handlers), argc, argv);
}

}  // namespace borvane
