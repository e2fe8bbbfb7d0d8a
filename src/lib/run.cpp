#include "lib/run.hpp"

#include "lib/app_state.hpp"
#include "lib/dispatch.hpp"
#include "pty/kill_pty_session.hpp"
#include "pty/output_backlog.hpp"
#include "pty/pty_child.hpp"
#include "shell/crash_page.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell.hpp"
#include "util/http.hpp"
#include "util/serial_worker.hpp"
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
    void run_terminal(std::function<void()> task) override { terminal_.post(std::move(task)); }
    void close_window() override { shell_close_window(); }

    // The window is gone: terminal commands still waiting are dropped.
    void close_terminal() { terminal_.close(); }

private:
    AppState state_;
    // Never ends while the process runs: the terminal commands run on it in
    // turn, and the first start of a run starts the session keeper from it.
    SerialWorker terminal_;
};

}  // namespace

void run(int argc, char** argv) {
    // Before any thread of ours may download or upload.
    prepare_network_libraries();
    AppState state = make_app_state();
    // The hook keeps its own handle to the session record.
    std::shared_ptr<LockedSession> hook_session = state.session;
    // The host lives until the process ends: tasks may still refer to it.
    static ApplicationHost* host = new ApplicationHost(std::move(state));

    // A run that ends while no interface is there: the plain page that may
    // stand in for it shows the end.
    hook_session->session.output->on_end_while_away([] { on_main_thread(refresh_crash_page); });

    ShellHandlers handlers;
    handlers.command = [](Invoke& invoke) { dispatch_command(*host, invoke); };
    handlers.window_event = [hook_session, output = hook_session->session.output](WindowEvent event) {
        // The output of the run goes on being kept for the page loaded next;
        // only the backlog's own short lock is taken here.
        if (event == WindowEvent::PageLost) return output->page_lost();
        // At shutdown the child is stopped right here; the command that may
        // be running on the terminal worker finishes first (it only waits on
        // the session lock, never on this thread).
        if (event != WindowEvent::Destroyed) return;
        host->close_terminal();
        stop_pty_session(*hook_session);
    };
    // Asked on the main thread, which must not wait behind a stop on the
    // terminal worker: only the child slot's own lock is taken (the slot
    // itself is the same for the program's whole life).
    handlers.terminal_busy = [slot = hook_session->session.child] {
        std::lock_guard<std::mutex> lock(slot->lock);
        return slot->child && slot->child->poll().state == PtyChild::State::Running;
    };
    shell_run(std::move(handlers), argc, argv);
}

}  // namespace borvane
