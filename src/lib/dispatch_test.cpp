/*
 * Tests for `dispatch_command` and `ArgReader`, run through a `TestHost` that starts each task on
 * a fresh detached thread and each terminal task on one `SerialWorker`. Every call builds an
 * `Invoke` whose respond callback fulfils a promise with the reply and the answering thread, then
 * waits under a deadline, so a lost answer fails the test instead of hanging it. A session
 * generation still at zero is the evidence that no body reached the session. The cases cover exact
 * name matching, argument error texts, concurrency of task commands, order of terminal commands,
 * throws turned into answers, NUL refusal, unparsable argument text and the interactive flag.
 */
#include "lib/dispatch.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "core/args.hpp"
#include "pty/pty_commands.hpp"
#include "tests/support/scratch.hpp"
#include "util/serial_worker.hpp"

namespace borvane {
namespace {

// Lets commands that emit events get a sink without any effect on the test.
class NullSink final : public EventSink {
public:
    void emit(std::string_view, std::string) override {}
};

// Holds each task until `count` tasks have started, so that they can only
// finish when they ran side by side. Gives up after a generous deadline.
class Gate {
public:
    // `left_` counts the arrivals still awaited; it may go below zero if more tasks than `count`
    // arrive.
    explicit Gate(int count) : left_(count) {}
    // The last arrival wakes everyone. The result is true only if all `count` arrived within 30 s;
    // on timeout it is false and the task still runs. Example: with `Gate(2)` the first arrival
    // takes `left_` to 1 and waits, the second takes it to 0 and notifies, and both return true.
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

// Task commands get a new detached thread each, while terminal commands share one worker and so
// run in posting order. `run_quick_task` is not overridden, so quick checks fall back to
// `run_task`.
class TestHost : public CommandHost {
public:
    // Stops any child a test spawned, so no process outlives the host.
    ~TestHost() override { pty_kill(*state_.session); }
    AppState& state() override { return state_; }
    std::shared_ptr<EventSink> events() override { return sink_; }
    void run_task(std::function<void()> task) override {
        // `gate_` and `met_` are copied as shared pointers, so a detached thread keeps them alive
        // after the host is gone. The gate is read when the task is queued, not when it runs.
        std::thread([task = std::move(task), gate = gate_, met = met_] {
            if (gate && gate->arrive_and_wait()) ++*met;
            task();
        }).detach();
    }
    // Must be called before the tasks are dispatched, since each `run_task` captures the gate
    // current at that moment.
    void hold_tasks(int count) { gate_ = std::make_shared<Gate>(count); }
    // Counts only tasks whose gate wait succeeded, that is, tasks that all started before any
    // finished waiting.
    int tasks_met() const { return *met_; }
    void run_terminal(std::function<void()> task) override { terminal_.post(std::move(task)); }

    // Tests expect 0 while no terminal body has started or stopped a session.
    std::uint64_t generation() const { return state_.session->session.generation->load(); }

private:
    AppState state_ = make_app_state();
    std::shared_ptr<EventSink> sink_ = std::make_shared<NullSink>();
    SerialWorker terminal_;
    std::shared_ptr<Gate> gate_;
    // Shared with the detached threads, which may still be running when the test reads it.
    std::shared_ptr<std::atomic<int>> met_ = std::make_shared<std::atomic<int>>(0);
};

struct Answer {
    Reply reply;
    // Stays a default id when no answer arrived in time.
    std::thread::id thread;
};

// Dispatches one invoke and waits for its answer.
Answer call(CommandHost& host, const std::string& name, const nlohmann::json& args, bool bytes = false,
            std::optional<std::string> args_error = std::nullopt) {
    // Shared so that the respond callback keeps the promise alive wherever the invoke is moved,
    // including into a queued job.
    auto promise = std::make_shared<std::promise<std::pair<Reply, std::thread::id>>>();
    auto future = promise->get_future();
    // Fields in order: name, arguments, whether a bytes payload was used, respond callback, and an
    // argument parse error.
    Invoke invoke{name, args, bytes,
                  [promise](Reply r) {
                      promise->set_value({std::move(r), std::this_thread::get_id()});
                  },
                  std::move(args_error)};
    Answer a;
    // A main-thread command answers before this returns; any other command is answered later from
    // a worker.
    dispatch_command(host, invoke);
    // On timeout the failure is recorded and the default answer is returned, so the caller's
    // checks also fail.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "no answer for " << name;
        return a;
    }
    auto [reply, thread] = future.get();
    a.reply = std::move(reply);
    a.thread = thread;
    return a;
}

// Names are compared byte for byte with the table, so a case change, a trailing space or the empty
// name each miss.
TEST(Dispatch, NamesMatchExactly) {
    TestHost host;
    for (const char* name : {"Pty_kill", "pty_kill ", "PTY_KILL", "cmd_unknown", ""}) {
        const Answer a = call(host, name, nlohmann::json::object());
        EXPECT_FALSE(a.reply.ok) << name;
        EXPECT_EQ(a.reply.error, unknown_command_text(name)) << name;
    }
    // The trailing space is kept in the text, hence the two spaces before "not".
    EXPECT_EQ(unknown_command_text("pty_kill "), "Command pty_kill  not found");
    // `pty_kill` was sent under near names; had any reached its body, the session generation would
    // have moved.
    EXPECT_EQ(host.generation(), 0u) << "an unknown name must not reach a body";
    // The exact name reaches the body, which succeeds even with no session running.
    EXPECT_TRUE(call(host, "pty_kill", nlohmann::json::object()).reply.ok);
}

// Arguments are read in table order and the reader keeps only its first error. Example: the case
// with `cwd` 3 and `rows` 70000 reports `cwd`, because `cwd` is read before `rows`, and the
// missing `cols` is never mentioned.
TEST(Dispatch, ArgumentErrorsNameTheFirstFailingArgument) {
    struct Case {
        const char* command;
        nlohmann::json args;
        bool bytes;
        const char* error;
    };
    // Further rules the cases pin down: an array in place of an object reports the key as missing,
    // and a bytes payload makes any keyed read fail with its own text.
    const std::vector<Case> cases = {
        {"pty_spawn",
         {{"command", "sh"}, {"rows", 24}, {"cols", 80}},
         false,
         "invalid args `args` for command `pty_spawn`: command pty_spawn missing required key args"},
        {"pty_spawn",
         {{"command", 5}},
         false,
         "invalid args `command` for command `pty_spawn`: invalid type: integer `5`, expected a string"},
        {"pty_spawn",
         {{"command", "sh"}, {"args", {"-c", 1}}, {"rows", 24}, {"cols", 80}},
         false,
         "invalid args `args` for command `pty_spawn`: invalid type: integer `1`, expected a string"},
        {"pty_spawn",
         {{"command", "sh"}, {"args", "-c"}, {"rows", 24}, {"cols", 80}},
         false,
         "invalid args `args` for command `pty_spawn`: invalid type: string \"-c\", expected a sequence"},
        {"pty_spawn",
         {{"command", "sh"}, {"args", nlohmann::json::array()}, {"cwd", 3}, {"rows", 70000}},
         false,
         "invalid args `cwd` for command `pty_spawn`: invalid type: integer `3`, expected a string"},
        {"pty_spawn",
         {{"command", "sh"}, {"args", nlohmann::json::array()}, {"rows", 70000}, {"cols", 80}},
         false,
         "invalid args `rows` for command `pty_spawn`: invalid value: integer `70000`, expected u16"},
        {"pty_resize",
         {{"rows", -1}, {"cols", 80}},
         false,
         "invalid args `rows` for command `pty_resize`: invalid value: integer `-1`, expected u16"},
        {"pty_resize",
         {{"rows", 24.5}, {"cols", 80}},
         false,
         "invalid args `rows` for command `pty_resize`: invalid type: floating point `24.5`, expected u16"},
        {"pty_resize",
         {{"rows", 24}, {"cols", "80"}},
         false,
         "invalid args `cols` for command `pty_resize`: invalid type: string \"80\", expected u16"},
        {"pty_write",
         {{"data", nullptr}},
         false,
         "invalid args `data` for command `pty_write`: invalid type: null, expected a string"},
        {"pty_write",
         {{"data", true}},
         false,
         "invalid args `data` for command `pty_write`: invalid type: boolean `true`, expected a string"},
        {"pty_write",
         {{"data", {{"a", 1}}}},
         false,
         "invalid args `data` for command `pty_write`: invalid type: map, expected a string"},
        {"pty_write", nlohmann::json::array({"x"}), false,
         "invalid args `data` for command `pty_write`: command pty_write missing required key data"},
        {"pty_write", nullptr, true,
         "invalid args `data` for command `pty_write`: command pty_write expected a value for key data but the IPC "
         "call used a bytes payload"},
        {"cmd_open_file_folder",
         {{"filepath", "/"}},
         false,
         "invalid args `filePath` for command `cmd_open_file_folder`: command cmd_open_file_folder missing required "
         "key filePath"},
        {"cmd_apply_update_and_restart",
         {{"filePath", 12}},
         false,
         "invalid args `filePath` for command `cmd_apply_update_and_restart`: invalid type: integer `12`, expected a "
         "string"},
        {"cmd_download_and_install_update",
         {{"downloadUrl", "https://127.0.0.1/x"}, {"signature", 1}},
         false,
         "invalid args `signature` for command `cmd_download_and_install_update`: invalid type: integer `1`, expected "
         "a string"},
        {"cmd_download_and_install_update",
         {{"downloadUrl", "https://127.0.0.1/x"}, {"version", 3}},
         false,
         "invalid args `version` for command `cmd_download_and_install_update`: invalid type: integer `3`, expected "
         "a string"},
        {"cmd_submit_feedback_report", nlohmann::json::object(), false,
         "invalid args `payload` for command `cmd_submit_feedback_report`: command cmd_submit_feedback_report missing "
         "required key payload"},
    };
    // A fresh host per case keeps each generation check independent of earlier cases.
    for (const auto& c : cases) {
        TestHost host;
        auto a = call(host, c.command, c.args, c.bytes);
        EXPECT_FALSE(a.reply.ok) << c.command << " " << c.args.dump();
        EXPECT_EQ(a.reply.error, c.error) << c.args.dump();
        // Nothing ran: a malformed spawn does not even stop the running session.
        EXPECT_EQ(host.generation(), 0u) << c.command;
    }
}

// Each hardware check is held at the gate until the other has started, so `tasks_met` reaches 2
// only if they overlapped.
TEST(Dispatch, TaskCommandsAnswerFromWorkersAndRunSideBySide) {
    TestHost host;
    // Two real hardware checks (of this machine's loopback address), held
    // until both have started.
    host.hold_tasks(2);
    // Empty port names still make a valid request; only the address is echoed back.
    const nlohmann::json args = {{"piIp", "127.0.0.1"}, {"leftPort", ""}, {"rightPort", ""}};

    // Both dispatched from this one thread, as the window's loop does: the
    // second is only dispatched if the first did not wait for its task.
    std::vector<std::future<std::pair<Reply, std::thread::id>>> inflight;
    // If dispatch waited for the first task, the second would never start, both gates would time
    // out, and `tasks_met` would stay below 2.
    for (int i = 0; i < 2; ++i) {
        auto promise = std::make_shared<std::promise<std::pair<Reply, std::thread::id>>>();
        inflight.push_back(promise->get_future());
        Invoke invoke{"cmd_get_hardware_status", args, false, [promise](Reply r) {
                          promise->set_value({std::move(r), std::this_thread::get_id()});
                      }};
        dispatch_command(host, invoke);
    }
    for (auto& f : inflight) {
        ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        auto [reply, thread] = f.get();
        ASSERT_TRUE(reply.ok) << reply.error;
        EXPECT_EQ(reply.value["pi_ip"], "127.0.0.1");
        // Task commands answer on a worker thread, never on the dispatching one.
        EXPECT_NE(thread, std::this_thread::get_id());
    }
    EXPECT_EQ(host.tasks_met(), 2) << "the two checks did not run side by side";
    // A main-thread command answers on the calling thread before dispatch returns.
    auto main = call(host, "cmd_get_app_version", nlohmann::json::object());
    EXPECT_EQ(main.thread, std::this_thread::get_id());
    EXPECT_TRUE(main.reply.ok);
}

// The terminal commands wait on the session (a stop waits on the child):
// the dispatching thread hands them to their own worker and returns, and the
// worker runs them in the order they arrived.
TEST(Dispatch, TerminalCommandsRunInOrderOffTheDispatchingThread) {
    TestHost host;
    std::mutex answers_lock;
    std::vector<std::string> answered;
    std::vector<std::future<Reply>> replies;
    auto send = [&](const std::string& name, const nlohmann::json& args) {
        auto promise = std::make_shared<std::promise<Reply>>();
        replies.push_back(promise->get_future());
        Invoke invoke{name, args, false, [&, name, promise](Reply r) {
                          {
                              std::lock_guard<std::mutex> g(answers_lock);
                              answered.push_back(name);
                          }
                          promise->set_value(std::move(r));
                      }};
        dispatch_command(host, invoke);
    };
    // Another thread keeps the session busy (as a stop of a stubborn child
    // does) until the commands are sent; the limit only keeps a dispatcher
    // that waits from hanging the suite.
    std::promise<void> locked, sent;
    // Holding the session lock blocks any body that needs the session; a body run inline would
    // block `send` itself.
    std::thread busy([&] {
        std::lock_guard<std::mutex> g(host.state().session->lock);
        locked.set_value();
        // The 20 s limit frees the lock even if the test fails before signalling.
        sent.get_future().wait_for(std::chrono::seconds(20));
    });
    locked.get_future().wait();
    send("pty_spawn", {{"command", "sh"}, {"args", {"-c", "exec sleep 60"}}, {"rows", 24}, {"cols", 80}});
    send("pty_write", {{"data", "x"}});
    send("pty_resize", {{"rows", 30}, {"cols", 90}});
    send("pty_is_running", nlohmann::json::object());
    send("pty_kill", nlohmann::json::object());
    send("pty_is_running", nlohmann::json::object());
    {
        std::lock_guard<std::mutex> g(answers_lock);
        // Nothing may have answered while the lock is held: each command must be queued, not run.
        EXPECT_TRUE(answered.empty()) << "dispatch waited for the session";
    }
    sent.set_value();
    busy.join();
    std::vector<Reply> got;
    for (auto& f : replies) {
        ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        got.push_back(f.get());
    }
    // A single worker runs them one at a time, so the answer order equals the sending order.
    EXPECT_EQ(answered, (std::vector<std::string>{"pty_spawn", "pty_write", "pty_resize", "pty_is_running", "pty_kill",
                                                  "pty_is_running"}));
    for (const auto& r : got) EXPECT_TRUE(r.ok) << r.error;
    // Index 3 is the first `pty_is_running`, sent after the spawn; index 5 follows the kill and
    // must report false.
    EXPECT_EQ(got[3].value, Json(true));
    EXPECT_EQ(got[5].value, Json(false));
}

// A host whose parts fail by throwing, as a thread that cannot be created or
// an allocation that fails would.
class ThrowingHost final : public TestHost {
public:
    // Only reached when a body asks for events; in this host the queueing methods fail first.
    std::shared_ptr<EventSink> events() override { throw std::runtime_error("no event sink"); }
    // `std::system_error` appends the category message to "no thread", which gives the expected
    // text.
    void run_task(std::function<void()>) override {
        throw std::system_error(EAGAIN, std::generic_category(), "no thread");
    }
    void run_terminal(std::function<void()>) override {
        throw std::system_error(EAGAIN, std::generic_category(), "no thread");
    }
};

// Whoever runs a command, a throw becomes that command's error answer: the
// program goes on and the call is settled.
TEST(Dispatch, AThrowBecomesTheCommandsErrorAnswer) {
    struct Case {
        const char* command;
        nlohmann::json args;
        const char* error;
    };
    // `pty_kill` fails in `run_terminal`. `cmd_scan_serial_ports` is a quick check that reaches
    // the throwing `run_task` through the default `run_quick_task` inside the shared run request.
    // In both cases `dispatch_command`'s own catch answers through `failed`.
    const std::vector<Case> queued = {
        {"pty_kill", nlohmann::json::object(), "command pty_kill failed: no thread: Resource temporarily unavailable"},
        {"cmd_scan_serial_ports", nlohmann::json::object(),
         "command cmd_scan_serial_ports failed: no thread: Resource temporarily unavailable"},
    };
    ThrowingHost cannot_queue;
    for (const auto& c : queued) {
        auto a = call(cannot_queue, c.command, c.args);
        EXPECT_FALSE(a.reply.ok);
        EXPECT_EQ(a.reply.error, c.error);
    }

    // Bodies that throw on the terminal worker, on a task worker, on the
    // dispatching thread.
    class ThrowingBodies final : public TestHost {
    public:
        // Queueing works here; only a body that calls `events()` throws.
        std::shared_ptr<EventSink> events() override { throw std::runtime_error("no event sink"); }
    } bodies;
    // The spawn body calls `h.events()` while building its call on the terminal worker, where
    // `run_entry` turns the throw into the answer.
    auto spawn =
        call(bodies, "pty_spawn", {{"command", "true"}, {"args", nlohmann::json::array()}, {"rows", 1}, {"cols", 1}});
    EXPECT_EQ(spawn.reply.error, "command pty_spawn failed: no event sink");
    EXPECT_NE(spawn.thread, std::this_thread::get_id());
    // A main-thread command throwing the same way is answered on the dispatching thread.
    auto download = call(bodies, "cmd_download_and_install_update", {{"downloadUrl", "https://127.0.0.1:1/x"}});
    EXPECT_EQ(download.reply.error, "command cmd_download_and_install_update failed: no event sink");
    EXPECT_EQ(download.thread, std::this_thread::get_id());
    // `pty_kill` never asks for events, so the host still serves bodies that do not need them.
    EXPECT_TRUE(call(bodies, "pty_kill", nlohmann::json::object()).reply.ok);
}

// A NUL byte would cut a text where it meets the system (a path, a program's
// argument): such texts are refused before any body runs, and a name must
// match whole.
TEST(Dispatch, TextsWithANulByteAreRefused) {
    TestHost host;
    // The length 24 keeps the NUL and the bytes after it in the name.
    const std::string nul_name("cmd_get_app_version\0evil", 24);
    // The name misses the table because the comparison includes the bytes after the NUL.
    EXPECT_EQ(call(host, nul_name, nlohmann::json::object()).reply.error,
              "Command cmd_get_app_version\\u{0}evil not found");
    EXPECT_EQ(unknown_command_text(nul_name), "Command cmd_get_app_version\\u{0}evil not found");

    struct Case {
        const char* command;
        nlohmann::json args;
        const char* error;
    };
    // The explicit length 17 keeps the bytes after the NUL in the path.
    const std::string etc("/etc\0/../nonexist", 17);
    const std::vector<Case> cases = {
        {"cmd_open_file_folder",
         {{"filePath", etc}},
         "invalid args `filePath` for command `cmd_open_file_folder`: invalid value: string "
         "\"/etc\\u{0}/../nonexist\", expected a string without NUL bytes"},
        {"pty_spawn",
         {{"command", std::string("sh\0x", 4)}, {"args", nlohmann::json::array()}, {"rows", 1}, {"cols", 1}},
         "invalid args `command` for command `pty_spawn`: invalid value: string \"sh\\u{0}x\", expected a string "
         "without NUL bytes"},
        {"pty_spawn",
         {{"command", "sh"}, {"args", {"-c", std::string("a\0", 2)}}, {"rows", 1}, {"cols", 1}},
         "invalid args `args` for command `pty_spawn`: invalid value: string \"a\\u{0}\", expected a string without "
         "NUL "
         "bytes"},
        {"pty_spawn",
         {{"command", "sh"}, {"args", nlohmann::json::array()}, {"cwd", etc}, {"rows", 1}, {"cols", 1}},
         "invalid args `cwd` for command `pty_spawn`: invalid value: string \"/etc\\u{0}/../nonexist\", expected a "
         "string without NUL bytes"},
    };
    for (const auto& c : cases) {
        auto a = call(host, c.command, c.args);
        EXPECT_EQ(a.reply.error, c.error);
    }
    // All four refusals happened before `pty_spawn`'s body, so the session was never touched.
    EXPECT_EQ(host.generation(), 0u) << "a refused spawn must not stop the session";

    // Ctrl+@ is a key: terminal input keeps its NUL bytes.
    ASSERT_TRUE(
        call(host, "pty_spawn", {{"command", "sh"}, {"args", {"-c", "exec sleep 60"}}, {"rows", 1}, {"cols", 1}})
            .reply.ok);
    // `terminal_keys` differs from `text` in keeping NUL bytes.
    EXPECT_TRUE(call(host, "pty_write", {{"data", std::string("\0", 1)}}).reply.ok);
}

// Argument text the reader cannot take (a lone surrogate escape is what a
// page's JSON.stringify makes of a broken string) is answered with what is
// wrong with it, not as a missing key.
TEST(Dispatch, ArgumentsThatAreNotJsonSayWhy) {
    // A lone high surrogate makes the whole text unparsable: the value is null and the error says
    // why.
    const ParsedArgs parsed = parse_args_text(R"({"data":"ab\ud800"})");
    EXPECT_TRUE(parsed.value.is_null());
    ASSERT_TRUE(parsed.error.has_value());
    TestHost host;
    // Passing the parse error as the invoke's argument error makes the first read report it,
    // including the byte offset.
    auto a = call(host, "pty_write", parsed.value, false, parsed.error);
    EXPECT_EQ(a.reply.error,
              "invalid args `data` for command `pty_write`: invalid string: surrogate U+D800..U+DBFF must be followed "
              "by U+DC00..U+DFFF at byte 18 of the arguments");
    // A command without arguments does not read them.
    EXPECT_TRUE(call(host, "pty_is_running", parsed.value, false, parsed.error).reply.ok);
    // A proper surrogate pair parses without error.
    EXPECT_FALSE(parse_args_text(R"({"data":"ab\ud83d\ude00"})").error.has_value());
}

// The page marks its interactive shell with `interactive`: only then does
// what left the session outlive the stop (a run's own reach is the
// terminal tests'). Absent, false and true; a flag of another type is an
// argument error.
TEST(Dispatch, TheInteractiveFlagDecidesWhatAStopReaches) {
    testing::TempDir dir("dispatch-interactive");
    // A null flag means the key is left out, so absent and false can be checked to behave the
    // same.
    const std::vector<std::pair<nlohmann::json, bool>> cases{{nullptr, false}, {false, false}, {true, true}};
    for (const auto& [flag, outlives] : cases) {
        SCOPED_TRACE(flag.dump());
        TestHost host;
        const std::string file = dir.path() + "/left-" + flag.dump();
        // The inner shell starts its own session with `setsid` and writes its pid to a `.part`
        // file. Renaming it afterwards means the polled file is complete once it exists.
        nlohmann::json args{{"command", "sh"},
                            {"args",
                             {"-c", "setsid sh -c 'echo $$ > " + file + ".part; mv " + file + ".part " + file +
                                        "; exec sleep 1000' </dev/null >/dev/null 2>&1 & exec sleep 1000"}},
                            {"rows", 24},
                            {"cols", 80}};
        if (!flag.is_null()) args["interactive"] = flag;
        ASSERT_TRUE(call(host, "pty_spawn", args).reply.ok);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Polls every 5 ms, for at most 30 s, for the pid file to appear.
        while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(std::filesystem::exists(file));
        const pid_t left = std::stoi(testing::read_file(file));
        ASSERT_TRUE(call(host, "pty_kill", nlohmann::json::object()).reply.ok);
        // Ended by the stop, or still there: signal 0 finds it until it is reaped.
        const bool there =
            ::kill(left, 0) == 0 &&
            testing::read_file("/proc/" + std::to_string(left) + "/stat").find(") Z") == std::string::npos;
        EXPECT_EQ(there, outlives);
        // Kills a surviving process so it does not outlive the test.
        if (there) ::kill(left, SIGKILL);
    }
    TestHost host;
    // A string flag is refused rather than read as truthy.
    EXPECT_EQ(
        call(host, "pty_spawn",
             {{"command", "sh"}, {"args", nlohmann::json::array()}, {"rows", 24}, {"cols", 80}, {"interactive", "yes"}})
            .reply.error,
        "invalid args `interactive` for command `pty_spawn`: invalid value: string \"yes\", expected a boolean");
}

TEST(ArgReader, OptionalText) {
    const nlohmann::json args = {{"a", nullptr}, {"b", ""}, {"c", "x"}, {"d", 4}};
    // Three arguments: the command name, the argument value and the bytes-payload flag; no parse
    // error is given.
    ArgReader r("cmd", args, false);
    // A null value reads the same as a missing key.
    EXPECT_EQ(r.optional_text("a"), std::nullopt);
    EXPECT_EQ(r.optional_text("missing"), std::nullopt);
    // An empty string is kept distinct from absent.
    EXPECT_EQ(r.optional_text("b"), std::optional<std::string>(""));
    EXPECT_EQ(r.optional_text("c"), std::optional<std::string>("x"));
    EXPECT_FALSE(r.failed());
    // A wrong type is an error even for an optional read.
    r.optional_text("d");
    EXPECT_EQ(r.error(), "invalid args `d` for command `cmd`: invalid type: integer `4`, expected a string");
    // After the first failure later reads change nothing.
    r.text("missing");
    EXPECT_EQ(r.error(), "invalid args `d` for command `cmd`: invalid type: integer `4`, expected a string");

    // Arguments that are not an object make an optional read absent without failing, whereas a
    // required read reports its key as missing.
    ArgReader not_object("cmd", nlohmann::json::array(), false);
    EXPECT_EQ(not_object.optional_text("a"), std::nullopt);
    EXPECT_FALSE(not_object.failed());
}

}  // namespace
}  // namespace borvane
