// Shared pieces of the terminal tests: a recording event sink, waiting with a
// safety limit, and what /proc says about processes.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pty/pty_commands.hpp"
#include "tests/support/recording_sink.hpp"
#include "pty/pty_child.hpp"
#include "pty/session_keeper.hpp"

extern char** environ;

namespace borvane::testing {

// Starts `argv` (looked up on PATH) with this process's environment and
// `extra_env` before it; its pid, or -1.
inline pid_t start_program(std::vector<std::string> argv, const std::vector<std::string>& extra_env) {
    std::vector<std::string> env(extra_env);
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, cargv[0], nullptr, nullptr, cargv.data(), cenv.data()) != 0) return -1;
    return pid;
}

// Waits for the test's own child `pid`; its wait status.
inline int wait_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// This test program, to be run again in a special mode.
inline std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Polls `done` every few milliseconds until it holds or the safety limit passes.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct ProcInfo {
    char state;
    pid_t ppid;
    pid_t pgrp;
    pid_t session;
};

inline std::optional<ProcInfo> proc_info(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    ProcInfo p{};
    if (!(rest >> p.state >> p.ppid >> p.pgrp >> p.session)) return std::nullopt;
    return p;
}

// Running or sleeping: neither gone nor a zombie.
inline bool alive(pid_t pid) {
    auto p = proc_info(pid);
    return p && p->state != 'Z' && p->state != 'X';
}

// Whether `pid` now runs `name` (it has exec'd it: a job started through
// nohup ignores hang-up only from then on).
inline bool runs_program(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string comm;
    return std::getline(in, comm) && comm == name;
}

inline std::vector<pid_t> all_pids() {
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) out.push_back(std::stoi(name));
    }
    return out;
}

// Live members of session `sid`.
inline std::vector<pid_t> session_members(pid_t sid) {
    std::vector<pid_t> out;
    for (pid_t pid : all_pids()) {
        auto p = proc_info(pid);
        if (p && p->session == sid && p->state != 'Z' && p->state != 'X') out.push_back(pid);
    }
    return out;
}

// Every process whose parent is `parent`, zombies included.
inline std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    for (pid_t pid : all_pids()) {
        auto p = proc_info(pid);
        if (p && p->ppid == parent) out.push_back(pid);
    }
    return out;
}

// Every process whose parent is this test process but the session keeper,
// and every process whose parent is the keeper (the runs, and what they
// left), zombies included.
inline std::vector<pid_t> my_children() {
    std::vector<pid_t> out;
    const pid_t keeper = session_keeper_pid();
    for (pid_t pid : children_of(::getpid()))
        if (pid != keeper) out.push_back(pid);
    if (keeper > 0)
        for (pid_t pid : children_of(keeper)) out.push_back(pid);
    return out;
}

// A shell line that starts a daemon as a camera streamer or a viewer would:
// in a session of its own with its parent gone (setsid and a double fork),
// deaf to hang-up, interrupt and terminate, away from the terminal. Its
// process id is in `file` once it runs.
inline std::string daemon_line(const std::string& file) {
    return "setsid -f sh -c \"trap '' HUP INT TERM; echo \\$\\$ > '" + file + ".part'; mv '" + file + ".part' '" +
           file + "'; exec sleep 1000\" </dev/null >/dev/null 2>&1";
}

inline std::optional<int> first_number_after(const std::string& text, const std::string& tag) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(tag + "([0-9]+)"))) return std::nullopt;
    return std::stoi(m[1]);
}

// A fresh terminal session, a recording sink and the checks every terminal
// test ends with: after a stop no reader is left, and no child, zombie or
// member of a started session remains.
class PtyTest : public ::testing::Test {
protected:
    LockedSession state;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::vector<pid_t> sessions;  // every child started, i.e. every session id

    Reply spawn(const std::string& command, const std::vector<std::string>& args, const OptText& cwd = std::nullopt,
                std::uint16_t rows = 24, std::uint16_t cols = 80) {
        Reply r = pty_spawn(sink, state, command, args, cwd, rows, cols);
        if (auto pid = child_pid()) sessions.push_back(*pid);
        return r;
    }
    Reply sh(const std::string& script, const OptText& cwd = std::nullopt) { return spawn("sh", {"-c", script}, cwd); }
    // The system interpreter when there is one: version-manager shims take
    // seconds to start.
    Reply python(const std::string& script) {
        const std::string program = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        return spawn(program, {"-c", script});
    }

    std::optional<pid_t> child_pid() {
        ChildSlot& slot = *state.session.child;
        std::lock_guard<std::mutex> g(slot.lock);
        if (!slot.child) return std::nullopt;
        return slot.child->pid();
    }
    std::uint64_t generation() { return state.session.generation->load(); }

    // Every reader thread holds the sink: once only we do, all have ended.
    bool readers_done() {
        return eventually([&] { return sink.use_count() == 1; });
    }

    void TearDown() override {
        EXPECT_TRUE(pty_kill(state).ok);
        EXPECT_TRUE(readers_done());
        EXPECT_TRUE(my_children().empty()) << "a child of the test or of its keeper is left (running or zombie)";
        for (pid_t sid : sessions)
            EXPECT_TRUE(session_members(sid).empty()) << "session " << sid << " has processes left";
    }
};

}  // namespace borvane::testing
