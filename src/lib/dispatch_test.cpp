#include "lib/dispatch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "lib/args.hpp"

namespace borvane {
namespace {

class NullSink final : public EventSink {
public:
    void emit(std::string_view, std::string) override {}
};

// Holds each task until `count` tasks have started, so that they can only
// finish when they ran side by side. Gives up after a generous deadline.
class Gate {
public:
    explicit Gate(int count) : left_(count) {}
    bool arrive_and_wait() {
        std::unique_lock lock(mutex_);
        if (--left_ <= 0) changed_.notify_all();
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return left_ <= 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int left_;
};

class TestHost final : public CommandHost {
public:
    AppState& state() override { return state_; }
    std::shared_ptr<EventSink> events() override { return sink_; }
    void run_task(std::function<void()> task) override {
        std::thread([task = std::move(task), gate = gate_, met = met_] {
            if (gate && gate->arrive_and_wait()) ++*met;
            task();
        }).detach();
    }
    void hold_tasks(int count) { gate_ = std::make_shared<Gate>(count); }
    int tasks_met() const { return *met_; }

    std::uint64_t generation() const { return state_.session->session.generation->load(); }

private:
    AppState state_ = make_app_state();
    std::shared_ptr<EventSink> sink_ = std::make_shared<NullSink>();
    std::shared_ptr<Gate> gate_;
    std::shared_ptr<std::atomic<int>> met_ = std::make_shared<std::atomic<int>>(0);
};

struct Answer {
    bool handled = false;
    Reply reply;
    std::thread::id thread;
};

// Dispatches one invoke and waits for its answer (if the name was known).
Answer call(TestHost& host, const std::string& name, const nlohmann::json& args, bool bytes = false) {
    auto promise = std::make_shared<std::promise<std::pair<Reply, std::thread::id>>>();
    auto future = promise->get_future();
    Invoke invoke{name, args, bytes, [promise](Reply r) { promise->set_value({std::move(r), std::this_thread::get_id()}); }};
    Answer a;
    a.handled = dispatch_command(host, invoke);
    if (a.handled) {
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer for " << name;
            return a;
        }
        auto [reply, thread] = future.get();
        a.reply = std::move(reply);
        a.thread = thread;
    }
    return a;
}

TEST(Dispatch, NamesMatchExactly) {
    TestHost host;
    for (const char* name : {"Pty_kill", "pty_kill ", "PTY_KILL", "cmd_unknown", ""}) {
        EXPECT_FALSE(call(host, name, nlohmann::json::object()).handled) << name;
    }
    EXPECT_EQ(unknown_command_text("pty_kill "), "Command pty_kill  not found");
    EXPECT_EQ(host.generation(), 0u) << "an unknown name must not reach a body";
    EXPECT_TRUE(call(host, "pty_kill", nlohmann::json::object()).handled);
}

TEST(Dispatch, ArgumentErrorsNameTheFirstFailingArgument) {
    struct Case {
        const char* command;
        nlohmann::json args;
        bool bytes;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"pty_spawn", {{"command", "sh"}, {"rows", 24}, {"cols", 80}}, false,
         "invalid args `args` for command `pty_spawn`: command pty_spawn missing required key args"},
        {"pty_spawn", {{"command", 5}}, false,
         "invalid args `command` for command `pty_spawn`: invalid type: integer `5`, expected a string"},
        {"pty_spawn", {{"command", "sh"}, {"args", {"-c", 1}}, {"rows", 24}, {"cols", 80}}, false,
         "invalid args `args` for command `pty_spawn`: invalid type: integer `1`, expected a string"},
        {"pty_spawn", {{"command", "sh"}, {"args", "-c"}, {"rows", 24}, {"cols", 80}}, false,
         "invalid args `args` for command `pty_spawn`: invalid type: string \"-c\", expected a sequence"},
        {"pty_spawn", {{"command", "sh"}, {"args", nlohmann::json::array()}, {"cwd", 3}, {"rows", 70000}}, false,
         "invalid args `cwd` for command `pty_spawn`: invalid type: integer `3`, expected a string"},
        {"pty_spawn", {{"command", "sh"}, {"args", nlohmann::json::array()}, {"rows", 70000}, {"cols", 80}}, false,
         "invalid args `rows` for command `pty_spawn`: invalid value: integer `70000`, expected u16"},
        {"pty_resize", {{"rows", -1}, {"cols", 80}}, false,
         "invalid args `rows` for command `pty_resize`: invalid value: integer `-1`, expected u16"},
        {"pty_resize", {{"rows", 24.5}, {"cols", 80}}, false,
         "invalid args `rows` for command `pty_resize`: invalid type: floating point `24.5`, expected u16"},
        {"pty_resize", {{"rows", 24}, {"cols", "80"}}, false,
         "invalid args `cols` for command `pty_resize`: invalid type: string \"80\", expected u16"},
        {"pty_write", {{"data", nullptr}}, false,
         "invalid args `data` for command `pty_write`: invalid type: null, expected a string"},
        {"pty_write", {{"data", true}}, false,
         "invalid args `data` for command `pty_write`: invalid type: boolean `true`, expected a string"},
        {"pty_write", {{"data", {{"a", 1}}}}, false,
         "invalid args `data` for command `pty_write`: invalid type: map, expected a string"},
        {"pty_write", nlohmann::json::array({"x"}), false,
         "invalid args `data` for command `pty_write`: command pty_write missing required key data"},
        {"pty_write", nullptr, true,
         "invalid args `data` for command `pty_write`: command pty_write expected a value for key data but the IPC "
         "call used a bytes payload"},
        {"cmd_open_file_folder", {{"filepath", "/"}}, false,
         "invalid args `filePath` for command `cmd_open_file_folder`: command cmd_open_file_folder missing required "
         "key filePath"},
        {"cmd_apply_update_and_restart", {{"filePath", 12}}, false,
         "invalid args `filePath` for command `cmd_apply_update_and_restart`: invalid type: integer `12`, expected a "
         "string"},
        {"cmd_download_and_install_update", {{"downloadUrl", "https://127.0.0.1/x"}, {"signature", 1}}, false,
         "invalid args `signature` for command `cmd_download_and_install_update`: invalid type: integer `1`, expected "
         "a string"},
        {"cmd_submit_feedback_report", nlohmann::json::object(), false,
         "invalid args `payload` for command `cmd_submit_feedback_report`: command cmd_submit_feedback_report missing "
         "required key payload"},
    };
    for (const auto& c : cases) {
        TestHost host;
        auto a = call(host, c.command, c.args, c.bytes);
        ASSERT_TRUE(a.handled) << c.command;
        EXPECT_FALSE(a.reply.ok) << c.command << " " << c.args.dump();
        EXPECT_EQ(a.reply.error, c.error) << c.args.dump();
        // Nothing ran: a malformed spawn does not even stop the running session.
        EXPECT_EQ(host.generation(), 0u) << c.command;
    }
}

TEST(Dispatch, TaskCommandsAnswerFromWorkersAndRunSideBySide) {
    TestHost host;
    // Two real hardware checks (of this machine's loopback address), held
    // until both have started.
    host.hold_tasks(2);
    const nlohmann::json args = {{"piIp", "127.0.0.1"}, {"leftPort", ""}, {"rightPort", ""}};

    // Both dispatched from this one thread, as the window's loop does: the
    // second is only dispatched if the first did not wait for its task.
    std::vector<std::future<std::pair<Reply, std::thread::id>>> inflight;
    for (int i = 0; i < 2; ++i) {
        auto promise = std::make_shared<std::promise<std::pair<Reply, std::thread::id>>>();
        inflight.push_back(promise->get_future());
        Invoke invoke{"cmd_get_hardware_status", args, false,
                      [promise](Reply r) { promise->set_value({std::move(r), std::this_thread::get_id()}); }};
        ASSERT_TRUE(dispatch_command(host, invoke));
    }
    for (auto& f : inflight) {
        ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        auto [reply, thread] = f.get();
        ASSERT_TRUE(reply.ok) << reply.error;
        EXPECT_EQ(reply.value["pi_ip"], "127.0.0.1");
        EXPECT_NE(thread, std::this_thread::get_id());
    }
    EXPECT_EQ(host.tasks_met(), 2) << "the two checks did not run side by side";
    // A main-thread command answers on the calling thread before dispatch returns.
    auto main = call(host, "pty_is_running", nlohmann::json::object());
    EXPECT_EQ(main.thread, std::this_thread::get_id());
    EXPECT_EQ(main.reply.value, Json(false));
}

TEST(ArgReader, OptionalText) {
    const nlohmann::json args = {{"a", nullptr}, {"b", ""}, {"c", "x"}, {"d", 4}};
    ArgReader r("cmd", args, false);
    EXPECT_EQ(r.optional_text("a"), std::nullopt);
    EXPECT_EQ(r.optional_text("missing"), std::nullopt);
    EXPECT_EQ(r.optional_text("b"), std::optional<std::string>(""));
    EXPECT_EQ(r.optional_text("c"), std::optional<std::string>("x"));
    EXPECT_FALSE(r.failed());
    r.optional_text("d");
    EXPECT_EQ(r.error(), "invalid args `d` for command `cmd`: invalid type: integer `4`, expected a string");
    // After the first failure later reads change nothing.
    r.text("missing");
    EXPECT_EQ(r.error(), "invalid args `d` for command `cmd`: invalid type: integer `4`, expected a string");

    ArgReader not_object("cmd", nlohmann::json::array(), false);
    EXPECT_EQ(not_object.optional_text("a"), std::nullopt);
    EXPECT_FALSE(not_object.failed());
}

}  // namespace
}  // namespace borvane
