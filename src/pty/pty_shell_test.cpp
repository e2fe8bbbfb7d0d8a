// The user's interactive shell ends as a terminal's shell ends: its session
// gets hang-up, and what the user detached from it (nohup, setsid) keeps
// running, however the shell ends; a workflow run started afterwards still
// takes everything of its own, and nothing of the shell's.
#include <signal.h>

#include <filesystem>

#include "pty/pty_test_support.hpp"
#include "tests/support/scratch.hpp"

namespace borvane::testing {
namespace {

namespace fs = std::filesystem;

// How the shell ends: the user's `exit`, or the panel's stop.
class ShellEnd : public PtyTest, public ::testing::WithParamInterface<const char*> {
protected:
    TempDir scratch{"pty-shell"};
};

// Ends, at the end of the test however it went, what the shell left: what
// is still in its session, and the job that left it (its id in `file`).
struct LeftByShell {
    pid_t shell = -1;
    fs::path file;
    ~LeftByShell() {
        std::vector<pid_t> pids = shell > 1 ? session_members(shell) : std::vector<pid_t>{};
        if (fs::exists(file)) pids.push_back(std::stoi(read_file(file)));
        for (const pid_t pid : pids)
            if (pid > 1) ::kill(pid, SIGKILL);
        for (const pid_t pid : pids) EXPECT_TRUE(eventually([&] { return !alive(pid); }));
    }
};

TEST_P(ShellEnd, WhatTheUserDetachedOutlivesTheShellAndTheNextRun) {
    const fs::path setsid_file = fs::path(scratch.path()) / "setsid";
    ASSERT_TRUE(pty_spawn(sink, state, "bash", {"--norc", "--noprofile", "-i"}, std::nullopt, 24, 80, std::nullopt,
                          /*interactive=*/true)
                    .ok);
    const pid_t shell = *child_pid();
    sessions.push_back(shell);
    const LeftByShell left{shell, setsid_file};
    // A job left in the session, one that ignores hang-up in it, and one
    // that left it (still holding the terminal, as a user's would).
    ASSERT_TRUE(pty_write(state, "sleep 1000 & echo JOB=$!\n"
                                 "nohup sleep 1000 >/dev/null 2>&1 & echo NOHUP=$!\n"
                                 "setsid sh -c 'echo $$ > " +
                                     setsid_file.string() + ".part; mv " + setsid_file.string() + ".part " +
                                     setsid_file.string() + "; exec sleep 1000' &\n")
                    .ok);
    ASSERT_TRUE(eventually([&] {
        return first_number_after(sink->text(), "NOHUP=") && first_number_after(sink->text(), "JOB=") &&
               fs::exists(setsid_file);
    })) << sink->text();
    const pid_t job = *first_number_after(sink->text(), "JOB=");
    const pid_t nohup = *first_number_after(sink->text(), "NOHUP=");
    const pid_t detached = std::stoi(read_file(setsid_file));
    ASSERT_TRUE(eventually([&] { return runs_program(nohup, "sleep"); }));
    ASSERT_EQ(proc_info(nohup)->session, shell);
    ASSERT_EQ(proc_info(detached)->session, detached);

    if (std::string(GetParam()) == "exit") {
        ASSERT_TRUE(pty_write(state, "exit\n").ok);
        ASSERT_TRUE(sink->wait_exit()) << "the shell's end waited for what it detached";
        EXPECT_EQ(sink->exits().at(0)["exit_code"], 0);
        EXPECT_FALSE(sink->exits().at(0).contains("helper_ended"));
    } else {
        ASSERT_TRUE(pty_kill(state).ok);
    }
    EXPECT_FALSE(alive(shell));
    EXPECT_TRUE(eventually([&] { return !alive(job); })) << "the job left in the session got no hang-up";
    EXPECT_TRUE(alive(nohup)) << "the nohup job ended with the shell";
    EXPECT_TRUE(alive(detached)) << "what left the session ended with the shell";

    // A workflow run ends everything it started when it ends, and when it
    // is stopped: nothing of the shell is its.
    ASSERT_TRUE(sh("exit 0").ok);
    ASSERT_TRUE(sink->wait_for([&] { return sink->exits().size() == (std::string(GetParam()) == "exit" ? 2u : 1u); }));
    ASSERT_TRUE(sh("exec sleep 1000").ok);
    ASSERT_TRUE(pty_kill(state).ok);
    EXPECT_TRUE(alive(nohup)) << "a later run took the shell's nohup job with it";
    EXPECT_TRUE(alive(detached)) << "a later run took what left the shell's session with it";
}

INSTANTIATE_TEST_SUITE_P(By, ShellEnd, ::testing::Values("exit", "stop"),
                         [](const auto& info) { return std::string(info.param); });

// A keeper that dies while the shell runs hangs the shell up, as a terminal
// that died would: its job ends, its nohup job keeps running.
TEST_F(ShellEnd, ALostKeeperHangsTheShellUpAndEndsNothingElse) {
    ASSERT_TRUE(pty_spawn(sink, state, "bash", {"--norc", "--noprofile", "-i"}, std::nullopt, 24, 80, std::nullopt,
                          /*interactive=*/true)
                    .ok);
    const pid_t shell = *child_pid();
    sessions.push_back(shell);
    const LeftByShell left{shell, {}};
    ASSERT_TRUE(pty_write(state, "sleep 1000 & echo JOB=$!\nnohup sleep 1000 >/dev/null 2>&1 & echo NOHUP=$!\n").ok);
    ASSERT_TRUE(eventually(
        [&] { return first_number_after(sink->text(), "NOHUP=") && first_number_after(sink->text(), "JOB="); }));
    const pid_t job = *first_number_after(sink->text(), "JOB=");
    const pid_t nohup = *first_number_after(sink->text(), "NOHUP=");
    ASSERT_TRUE(eventually([&] { return runs_program(nohup, "sleep"); }));
    ASSERT_EQ(::kill(session_keeper_pid(), SIGKILL), 0);

    ASSERT_TRUE(sink->wait_exit());
    EXPECT_EQ(sink->exits().at(0)["helper_ended"], true);
    EXPECT_TRUE(eventually([&] { return !alive(shell) && !alive(job); }));
    EXPECT_TRUE(alive(nohup)) << "the nohup job ended with the shell's keeper";
}

}  // namespace
}  // namespace borvane::testing
