// The session keeper as a process: its own name and group, nothing of the
// program but its socket; every run it held is reaped once stopped; a
// keeper that is lost takes its run with it and is replaced.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "pty/pty_test_support.hpp"
#include "pty/session_keeper.hpp"
#include "tests/support/scratch.hpp"

namespace borvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(SessionKeeper, RunsUnderItsOwnNameInAGroupOfItsOwnHoldingOnlyItsSocket) {
    std::string error;
    ASSERT_TRUE(start_session_keeper(&error)) << error;
    const pid_t keeper = session_keeper_pid();
    ASSERT_GT(keeper, 1);
    const std::string proc = "/proc/" + std::to_string(keeper);
    // `pkill -f` of the program's name must not find it.
    EXPECT_EQ(read_file(proc + "/cmdline"), std::string("borvane-keeper\0", 15));
    EXPECT_EQ(read_file(proc + "/comm"), "borvane-keeper\n");
    const auto info = proc_info(keeper);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->ppid, ::getpid());
    EXPECT_EQ(info->pgrp, keeper) << "a signal to the program's group would reach the keeper";

    // What it holds beside its standard streams and its socket is its own
    // (the signal descriptor it hears its children's ends by).
    std::vector<std::string> fds;
    for (const auto& e : fs::directory_iterator(proc + "/fd"))
        if (fs::read_symlink(e.path()) != "anon_inode:[signalfd]") fds.push_back(e.path().filename());
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(fs::read_symlink(proc + "/fd/0"), "/dev/null");
    EXPECT_EQ(fs::read_symlink(proc + "/fd/1"), "/dev/null");
    EXPECT_EQ(fs::read_symlink(proc + "/fd/3").string().rfind("socket:", 0), 0u);
    // Asked again while it runs: the same keeper.
    ASSERT_TRUE(start_session_keeper());
    EXPECT_EQ(session_keeper_pid(), keeper);
}

// Every stopped run is reaped at once: its id is free again and the keeper
// holds nothing of it, however many runs one program life has.
TEST_F(PtyTest, AfterEachStopTheKeeperHoldsNothingOfTheRun) {
    // A keeper that never reaps never answers the stop either: the alarm
    // ends the test then, long before the suite's own limit would.
    struct Alarm {
        Alarm() { ::alarm(30); }
        ~Alarm() { ::alarm(0); }
    } limit;
    for (int run = 0; run < 20; ++run) {
        ASSERT_TRUE(spawn("sleep", {"1000"}).ok);
        const pid_t keeper = session_keeper_pid();
        ASSERT_EQ(children_of(keeper).size(), 1u);
        ASSERT_TRUE(pty_kill(state).ok);
        ASSERT_TRUE(children_of(keeper).empty()) << "run " << run << " is still held after its stop";
    }
}

TEST_F(PtyTest, ALostKeeperTakesItsRunAlongAndIsReplaced) {
    // The job ignores hang-up, in a group of its own: only its session finds
    // it once the keeper is gone.
    ASSERT_TRUE(sh("set -m; trap '' HUP; sleep 1000 & echo JOB=$!; exec sleep 1000").ok);
    ASSERT_TRUE(sink->wait_for([&] { return first_number_after(sink->text(), "JOB=").has_value(); }));
    const pid_t job = *first_number_after(sink->text(), "JOB=");
    const pid_t program = *child_pid();
    const pid_t lost = session_keeper_pid();
    ASSERT_EQ(::kill(lost, SIGKILL), 0);

    ASSERT_TRUE(sink->wait_exit());
    EXPECT_EQ(sink->exits().at(0)["exit_code"], 1);
    EXPECT_TRUE(eventually([&] { return !alive(program) && !alive(job); }));
    EXPECT_TRUE(eventually([&] { return session_keeper_pid() > 1 && session_keeper_pid() != lost; }))
        << "no keeper took the lost one's place";

    ASSERT_TRUE(sh("exit 6").ok);
    ASSERT_TRUE(sink->wait_for([&] { return sink->exits().size() == 2; }));
    EXPECT_EQ(sink->exits().at(1)["exit_code"], 6);
}

}  // namespace
}  // namespace borvane::testing
