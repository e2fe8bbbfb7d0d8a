// Stopping and replacing the terminal session with real children.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "pty/kill_pty_session.hpp"
#include "pty/pty_test_support.hpp"
#include "tests/support/tls_server.hpp"

namespace borvane::testing {
namespace {

namespace fs = std::filesystem;

// Scratch files that the children write, so the tests can see what a stopped process saw or did.
class StopTest : public PtyTest {
protected:
    // Removed after the session is stopped (members outlive TearDown).
    TempDir scratch{"pty-stop"};
    // Declared after `scratch`, so it is built from a directory that already exists.
    const fs::path dir{scratch.path()};
};

// The stop that a replacing spawn performs sends the interrupt byte and then end-of-file. Only the
// new run reports an exit, with the counter two past the old id.
TEST_F(StopTest, SpawnReplacesRunningChildAfterInterruptAndEndOfFile) {
    // A raw terminal passes the stop's keys through as bytes; the child
    // records them and ends on end-of-file.
    const auto keys = dir / "keys";
    // Raw mode turns off the terminal's signal keys, so 0x03 arrives as data. The loop reads one
    // byte at a time until it sees 0x04.
    ASSERT_TRUE(python("import os, sys, tty\n"
                       "tty.setraw(0); os.write(1, b'READY')\n"
                       "got = b''\n"
                       "while b'\\x04' not in got: got += os.read(0, 1)\n"
                       "open('" +
                       keys.string() + "', 'wb').write(got)\n")
                    .ok);
    // Waiting for READY makes sure raw mode is set before the keys are sent; otherwise 0x03 would
    // become a SIGINT.
    ASSERT_TRUE(sink->wait_text("READY"));
    const auto old_id = generation();
    const auto old_pid = *child_pid();

    ASSERT_TRUE(sh("exit 5").ok);
    // Both bytes arrive, in this order: interrupt first, end-of-file second.
    EXPECT_EQ(read_file(keys), "\x03\x04");
    EXPECT_FALSE(alive(old_pid));
    // The replacement advanced the counter twice, once for the stop and once for the new run.
    EXPECT_EQ(generation(), old_id + 2);
    ASSERT_TRUE(sink->wait_exit());
    // Stopping a session whose run has already ended still answers with a null value.
    EXPECT_EQ(pty_kill(state).value, nullptr);
    ASSERT_TRUE(readers_done());
    const auto exits = sink->exits();
    ASSERT_EQ(exits.size(), 1u) << "no exit for the replaced session";
    EXPECT_EQ(exits[0]["session_id"], old_id + 2);
    EXPECT_EQ(exits[0]["exit_code"], 5);
}

// The child notes every INT, HUP or TERM it gets and exits on INT, so the stop should need nothing
// after the interrupt.
TEST_F(StopTest, CooperativeChildIsReapedWithoutASignal) {
    const auto seen = dir / "signals";
    ASSERT_TRUE(python("import os, signal, sys, time\n"
                       "def note(sig, frame):\n"
                       "    open('" +
                       seen.string() +
                       "', 'a').write(signal.Signals(sig).name + ' ')\n"
                       "    if sig == signal.SIGINT: sys.exit(0)\n"
                       "for s in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM): signal.signal(s, note)\n"
                       "os.write(1, b'READY')\n"
                       "while True: time.sleep(1)\n")
                    .ok);
    ASSERT_TRUE(sink->wait_text("READY"));
    ASSERT_TRUE(pty_kill(state).ok);
    // A single name, followed by the space that note() appends; HUP and TERM never came.
    EXPECT_EQ(read_file(seen), "SIGINT ");
}

// The forked bystander lives outside the session and only pauses until the test kills it and reaps
// it at the end.
TEST_F(StopTest, StubbornChildIsKilledWithItsProcessGroupAndNothingElse) {
    // A process of the test outside the session must survive the stop.
    const pid_t bystander = ::fork();
    if (bystander == 0) {
        ::pause();
        ::_exit(0);
    }
    // The shell and its background sleep ignore the interrupt and the
    // hang-up; the sleep keeps the terminal open.
    ASSERT_TRUE(sh("trap '' INT HUP; sleep 1000 & echo GRANDCHILD=$!; wait").ok);
    ASSERT_TRUE(sink->wait_for([&] { return first_number_after(sink->text(), "GRANDCHILD=").has_value(); }));
    const pid_t grandchild = *first_number_after(sink->text(), "GRANDCHILD=");
    const pid_t child = *child_pid();
    // Without job control the background sleep shares the shell's process group, so the group kill
    // has to reach it.
    ASSERT_EQ(proc_info(grandchild)->pgrp, child);

    ASSERT_TRUE(pty_kill(state).ok);
    EXPECT_FALSE(alive(child));
    EXPECT_FALSE(alive(grandchild));
    EXPECT_TRUE(readers_done()) << "the terminal was released";
    // A stopped run reports no exit of its own.
    EXPECT_TRUE(sink->exits().empty());
    EXPECT_TRUE(alive(bystander));
    ::kill(bystander, SIGKILL);
    ::waitpid(bystander, nullptr, 0);
}

// The job has its own group but the shell's session, so the stop has to sweep the whole session.
TEST_F(StopTest, BackgroundJobsOfAnInteractiveShellEndWithTheSession) {
    // With job control the job gets a process group of its own, which the
    // group kill alone would miss.
    ASSERT_TRUE(spawn("bash", {"--norc", "--noprofile", "-i"}).ok);
    ASSERT_TRUE(pty_write(state, "sleep 1000 &\necho JOB=$!\n").ok);
    ASSERT_TRUE(sink->wait_for([&] { return first_number_after(sink->text(), "JOB=").has_value(); }));
    const pid_t job = *first_number_after(sink->text(), "JOB=");
    const pid_t shell = *child_pid();
    ASSERT_NE(proc_info(job)->pgrp, shell);
    ASSERT_EQ(proc_info(job)->session, shell);

    ASSERT_TRUE(pty_kill(state).ok);
    EXPECT_FALSE(alive(job));
    EXPECT_TRUE(readers_done()) << "the terminal was released";
}

// daemon_line starts a process that leaves the run's session and is not the run's child. The stop
// still has to end it.
TEST_F(StopTest, ADaemonThatLeftTheSessionEndsWithTheStop) {
    const auto file = dir / "daemon";
    ASSERT_TRUE(sh(daemon_line(file) + "; exec sleep 1000").ok);
    ASSERT_TRUE(eventually([&] { return fs::exists(file); }));
    const pid_t daemon = std::stoi(read_file(file));
    const pid_t child = *child_pid();
    const auto info = proc_info(daemon);
    ASSERT_TRUE(info);
    // A process whose session id equals its own pid is leading a session of its own.
    ASSERT_EQ(info->session, daemon) << "the daemon did not leave the run's session";
    ASSERT_NE(info->ppid, child);

    ASSERT_TRUE(pty_kill(state).ok);
    EXPECT_FALSE(alive(daemon)) << "the daemon outlived the stop";
}

// The child has let go of the terminal, so the reader sees end of output while the child still
// runs.
TEST_F(StopTest, ChildThatClosedItsTerminalGivesNoExitAndStillStops) {
    ASSERT_TRUE(sh("exec sleep 1000 </dev/null >/dev/null 2>&1").ok);
    const pid_t child = *child_pid();
    // Waiting until fd 1 points at /dev/null shows the redirect and exec have happened.
    ASSERT_TRUE(eventually([&] {
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(child) + "/fd/1", ec) == "/dev/null";
    }));
    EXPECT_EQ(pty_is_running(state).value, true);
    ASSERT_TRUE(pty_kill(state).ok);
    EXPECT_FALSE(alive(child));
    ASSERT_TRUE(readers_done());
    // Neither output nor an exit was reported for this run.
    EXPECT_TRUE(sink->events().empty());
}

// On a fresh state the counter starts at 0, so each stop with no session moves it to 1 and then 2.
TEST_F(StopTest, StopWithoutSessionOnlyAdvancesTheCounter) {
    for (std::uint64_t expected : {1u, 2u}) {
        const Reply r = pty_kill(state);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.value, nullptr);
        EXPECT_EQ(generation(), expected);
    }
    EXPECT_EQ(pty_is_running(state).value, false);
    EXPECT_EQ(pty_write(state, "x").error, "No active PTY session");
}

// After the run ends the master is kept, so writes and resizes still succeed until a stop drops
// it.
TEST_F(StopTest, EndedSessionKeepsItsTerminalUntilTheNextStop) {
    ASSERT_TRUE(sh("exit 0").ok);
    ASSERT_TRUE(sink->wait_exit());
    EXPECT_EQ(pty_is_running(state).value, false);
    EXPECT_TRUE(pty_write(state, "still there\n").ok);
    EXPECT_TRUE(pty_resize(state, 30, 90).ok);
    ASSERT_TRUE(pty_kill(state).ok);
    EXPECT_EQ(pty_write(state, "x").error, "No active PTY session");
}

// stop_pty_session returns no Reply, yet ends the child just as pty_kill does.
TEST_F(StopTest, AStopFromOutsideTheCommandsEndsTheSession) {
    ASSERT_TRUE(spawn("sleep", {"1000"}).ok);
    const pid_t child = *child_pid();
    EXPECT_TRUE(alive(child));
    stop_pty_session(state);
    EXPECT_FALSE(alive(child));
    EXPECT_EQ(pty_is_running(state).value, false);
}

// The forked leader calls setsid and then forks a child into a new group, giving one session with
// two groups.
TEST(SessionSweep, EndsEveryLiveMemberOfTheSession) {
    // A session leader with a child in another process group.
    const pid_t leader = ::fork();
    if (leader == 0) {
        ::setsid();
        if (::fork() == 0) {
            ::setpgid(0, 0);
            ::pause();
            ::_exit(0);
        }
        ::pause();
        ::_exit(0);
    }
    // The inner fork runs on its own schedule, so the test waits until both members are listed.
    ASSERT_TRUE(eventually([&] { return session_members(leader).size() == 2; }));
    end_session_processes(leader);
    EXPECT_TRUE(session_members(leader).empty());
    int status = 0;
    // The leader is this test's own child, so the test reaps it.
    ASSERT_EQ(::waitpid(leader, &status, 0), leader);
}

}  // namespace
}  // namespace borvane::testing

namespace borvane::testing {
namespace {

using PtyCurrentRun = PtyTest;

// What a page that lost its process learns: the run it described at the
// start, while it runs; nothing once it was stopped or has ended.
TEST_F(PtyCurrentRun, AnswersTheRunsOwnDescriptionOnlyWhileItRuns) {
    // The description is expected back as one JSON string, not as a parsed object, which is why
    // the check below uses Json(described).dump().
    const std::string described = R"({"title":"训练模型","stage":4,"protect":"training"})";
    ASSERT_TRUE(pty_spawn(sink, state, "sh", {"-c", "exec sleep 60"}, std::nullopt, 24, 80, described).ok);
    sessions.push_back(*child_pid());
    Reply current = pty_current_run(sink, state);
    ASSERT_TRUE(current.ok);
    // The answer pairs the current counter with the description, for example
    // {"session_id":N,"run":"..."}.
    EXPECT_EQ(current.value.dump(),
              fmt::format(R"({{"session_id":{},"run":{}}})", generation(), Json(described).dump()));

    ASSERT_TRUE(pty_kill(state).ok);
    // Once the run is stopped the answer is null, not an object.
    EXPECT_TRUE(pty_current_run(sink, state).value.is_null());

    // Without a description, and after a run's own end.
    ASSERT_TRUE(sh("read line").ok);
    // A run started without a description answers run:null while it runs.
    EXPECT_EQ(pty_current_run(sink, state).value.dump(),
              fmt::format(R"({{"session_id":{},"run":null}})", generation()));
    // The newline completes the read, so the shell ends by itself.
    ASSERT_TRUE(pty_write(state, "\n").ok);
    ASSERT_TRUE(sink->wait_for([&] { return !sink->exits().empty(); }));
    // A run that ended on its own answers null, just as a stopped one does.
    EXPECT_TRUE(pty_current_run(sink, state).value.is_null());
}

}  // namespace
}  // namespace borvane::testing
