#include "lib/run.hpp"

#include "lib/app_state.hpp"
#include "lib/dispatch.hpp"
#include "pty/window_hook.hpp"
#include "shell/shell.hpp"
#include "util/serial_worker.hpp"
#include "util/task_pool.hpp"

namespace borvane {

namespace {

class ApplicationHost final : public CommandHost {
public:
    explicit ApplicationHost(AppState state) : state_(std::move(state)) {}
    AppState& state() override { return state_; }
    std::shared_ptr<EventSink> events() override { return shell_events(); }
    void run_task(std::function<void()> task) override { run_on_pool(std::move(task)); }
    void run_terminal(std::function<void()> task) override { terminal_.post(std::move(task)); }

    // The window is gone: terminal commands still waiting are dropped.
    void close_terminal() { terminal_.close(); }

private:
    AppState state_;
    // Never ends while the process runs: the terminal's children are started
    // from it, and their parent-death signal follows the thread that started
    // them.
    SerialWorker terminal_;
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
    handlers.window_event = [hook_session](WindowEvent event) {
        // At shutdown the child is stopped right here; the command that may
        // be running on the terminal worker finishes first (it only waits on
        // the session lock, never on this thread).
        if (event == WindowEvent::Destroyed) host->close_terminal();
        handle_window_event(hook_session, event);
    };
    shell_run(std::move(handlers), argc, argv);
}

}  // namespace borvane
