// What the terminal's children can and cannot outlive: a stop never reaches
// a process that was given an ended child's id, and a killed host takes its
// terminal program with it, but for what the user detached from the
// interactive shell. Both run the test program again in a special mode:
// inside its own process-id namespace, or as a host to be killed.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "pty/pty_test_support.hpp"
#include "pty/session_keeper.hpp"
#include "tests/support/tls_server.hpp"
#include "util/serial_worker.hpp"

namespace borvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNamespaceVar = "BORVANE_TEST_PID_NAMESPACE";
constexpr const char* kHostVar = "BORVANE_TEST_KILLED_HOST";
constexpr const char* kHostShellVar = "BORVANE_TEST_KILLED_HOST_SHELL";

class PidNamespace : public PtyTest {};

// Runs only inside the namespace the next test makes (pid 1 there is this
// program, /proc shows the namespace, and ns_last_pid steers the next id);
// disabled, so that a run on its own is not reported as a skipped test.
TEST_F(PidNamespace, DISABLED_AStrangerWithAnEndedChildsIdSurvivesTheStopAndTheNextSpawn) {
    const char* marker = std::getenv(kNamespaceVar);
    if (!marker) GTEST_SKIP() << "runs inside its own process-id namespace, started by the test below";
    for (const bool by_spawn : {false, true}) {
        const std::size_t exits = sink->exits().size();
        ASSERT_TRUE(sh("exit 0").ok);
        ASSERT_TRUE(sink->wait_for([&] { return sink->exits().size() == exits + 1; }));
        const pid_t ended = *child_pid();
        // The next process gets the ended child's id, if that id is free.
        std::ofstream("/proc/sys/kernel/ns_last_pid") << ended - 1;
        const pid_t stranger = start_program({"setsid", "sleep", "60"}, {});
        ASSERT_GT(stranger, 0);
        ASSERT_TRUE(eventually([&] {
            auto p = proc_info(stranger);
            return p && p->session == stranger && read_file("/proc/" + std::to_string(stranger) + "/comm") == "sleep\n";
        }));

        if (by_spawn) {
            ASSERT_TRUE(sh("exit 0").ok);
        } else {
            ASSERT_TRUE(pty_kill(state).ok);
        }
        EXPECT_TRUE(alive(stranger)) << "the stranger " << stranger << " was ended; the ended child was " << ended
                                     << (by_spawn ? " (by the next spawn)" : " (by pty_kill)");
        ::kill(stranger, SIGKILL);
        wait_status(stranger);
    }
    std::ofstream(marker) << "ran";
}

TEST(PidReuse, AStopSignalsNoProcessThatWasGivenAnEndedChildsId) {
    TempDir dir("pid-reuse");
    const std::string marker = dir.path() + "/ran";
    const pid_t pid = start_program({"unshare", "--pid", "--fork", "--mount-proc", self_path(),
                                     "--gtest_filter=PidNamespace.*", "--gtest_also_run_disabled_tests"},
                                    {std::string(kNamespaceVar) + "=" + marker});
    ASSERT_GT(pid, 0);
    const int status = wait_status(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(read_file(marker), "ran") << "the namespace run did not happen (is unshare allowed here?)";
}

// Runs only as the host the tests below kill: from a worker thread of its
// own, as the program does, a run that leaves a daemon and is stopped, then
// a program that ignores hang-up, interrupt and terminate on the terminal,
// with a job in a process group of its own and a daemon (setsid and a double
// fork) that ignore them too. With kHostShellVar set, the user's interactive
// shell instead, with a job left in its session, a nohup job in it and a job
// that left it, and then, ignoring hang-up itself, a command in the
// foreground. Reports the ids and waits to be killed (disabled, like the
// namespace run above).
TEST(KilledHost, DISABLED_StartsAStubbornChildAndWaits) {
    const char* dir = std::getenv(kHostVar);
    if (!dir) GTEST_SKIP() << "runs as the host killed by the tests below";
    LockedSession state;
    auto sink = std::make_shared<RecordingSink>();
    SerialWorker terminal;
    const std::string report = std::string(dir) + "/child";
    auto on_terminal = [&](std::function<Reply()> command) {
        std::promise<Reply> done;
        terminal.post([&] { done.set_value(command()); });
        return done.get_future().get();
    };
    auto write_keeper = [&] {
        std::ofstream(std::string(dir) + "/keeper.part") << session_keeper_pid();
        fs::rename(std::string(dir) + "/keeper.part", std::string(dir) + "/keeper");
    };
    auto publish = [](const std::string& file, const std::string& pid) {
        return "echo " + pid + " > '" + file + ".part'; mv '" + file + ".part' '" + file + "'";
    };
    if (std::getenv(kHostShellVar)) {
        const Reply shell = on_terminal([&] {
            return pty_spawn(sink, state, "bash", {"--norc", "--noprofile", "-i"}, std::nullopt, 24, 80, std::nullopt,
                             /*interactive=*/true);
        });
        ASSERT_TRUE(shell.ok) << shell.error;
        write_keeper();
        ASSERT_TRUE(on_terminal([&] {
                        return pty_write(state, "sleep 1000 & " + publish(report + ".helper", "$!") + "\n" +
                                                    "nohup sleep 1000 >/dev/null 2>&1 & " +
                                                    publish(report + ".nohup", "$!") + "\n" + "setsid sh -c \"" +
                                                    publish(report + ".daemon", "\\$\\$") + "; exec sleep 1000\" &\n" +
                                                    "trap '' HUP; " + publish(report, "$$") + "; sleep 1000\n");
                    }).ok);
        while (true) ::pause();
    }
    const Reply stopped = on_terminal([&] {
        return pty_spawn(sink, state, "sh", {"-c", daemon_line(report + ".stopped") + "; exec sleep 1000"},
                         std::nullopt, 24, 80);
    });
    ASSERT_TRUE(stopped.ok) << stopped.error;
    write_keeper();
    ASSERT_TRUE(eventually([&] { return fs::exists(report + ".stopped"); }));
    ASSERT_TRUE(on_terminal([&] { return pty_kill(state); }).ok);
    const Reply r = on_terminal([&] {
        return pty_spawn(
            sink, state, "sh",
            {"-c", "set -m; trap '' HUP INT TERM; sleep 1000 & " + publish(report + ".helper", "$!") + "; " +
                       daemon_line(report + ".daemon") + "; " + publish(report, "$$") + "; exec sleep 1000"},
            std::nullopt, 24, 80);
    });
    ASSERT_TRUE(r.ok) << r.error;
    while (true) ::pause();
}

// The processes the killed host reported, read while it still lived.
struct Reported {
    pid_t keeper = -1, child = -1, helper = -1, daemon = -1;
    std::optional<ProcInfo> helper_info;
};

// Starts the host above (`shell`: with the interactive shell) and kills it
// once it has reported, by its id or (`by_pattern`) by a pattern of its
// command line, which the keeper's own does not match: `pkill -f`, reaching
// only this test's own child. Another test's host of the same name, running
// beside this one, is not this test's to kill.
Reported start_and_kill(const TempDir& dir, bool shell, bool by_pattern) {
    const std::string test = "KilledHost.DISABLED_StartsAStubbornChildAndWaits";
    std::vector<std::string> env{std::string(kHostVar) + "=" + dir.path()};
    if (shell) env.push_back(std::string(kHostShellVar) + "=1");
    const pid_t host = start_program({self_path(), "--gtest_filter=" + test, "--gtest_also_run_disabled_tests"}, env);
    EXPECT_GT(host, 0);
    if (host <= 0) return {};
    const std::string report = dir.path() + "/child";
    const bool reported = eventually([&] {
        return fs::exists(report) && fs::exists(report + ".daemon") && fs::exists(report + ".helper") &&
               fs::exists(dir.path() + "/keeper") &&
               (!shell ||
                (fs::exists(report + ".nohup") && runs_program(std::stoi(read_file(report + ".nohup")), "sleep")));
    });
    Reported r;
    if (reported) {
        r.keeper = std::stoi(read_file(dir.path() + "/keeper"));
        r.child = std::stoi(read_file(report));
        r.helper = std::stoi(read_file(report + ".helper"));
        r.daemon = std::stoi(read_file(report + ".daemon"));
        r.helper_info = proc_info(r.helper);
    }
    bool killed = false;
    if (by_pattern) {
        const pid_t pkill = start_program({"pkill", "-9", "-f", "-P", std::to_string(::getpid()), test}, {});
        const int pkill_status = pkill > 0 ? wait_status(pkill) : -1;
        killed = WIFEXITED(pkill_status) && WEXITSTATUS(pkill_status) == 0;
        EXPECT_TRUE(killed) << "pkill found nothing: status " << pkill_status;
    }
    if (!killed) ::kill(host, SIGKILL);
    const int status = wait_status(host);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    EXPECT_TRUE(reported) << "the host never started its child";
    return r;
}

// Ends, by id, processes that are not the test's own children.
void end_survivors(const std::vector<pid_t>& pids) {
    for (const pid_t pid : pids)
        if (pid > 1) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids) EXPECT_TRUE(eventually([&] { return !alive(pid); }));
}

// However the program is killed: by its id, or by a pattern of its command
// line.
class KilledHost : public ::testing::TestWithParam<const char*> {};

TEST_P(KilledHost, TakesEverythingItsTerminalStartedWithIt) {
    TempDir dir("killed-host");
    const Reported r = start_and_kill(dir, false, std::string(GetParam()) == "pkill");
    for (const pid_t pid : {r.keeper, r.child, r.helper, r.daemon}) ASSERT_GT(pid, 1);
    ASSERT_TRUE(r.helper_info);
    EXPECT_EQ(r.helper_info->session, r.child);
    EXPECT_NE(r.helper_info->pgrp, r.child) << "the job shares the program's process group";
    for (const pid_t pid : {r.child, r.helper, r.daemon}) {
        const bool gone = eventually([&] { return !alive(pid); });
        EXPECT_TRUE(gone) << "process " << pid << " of the terminal session outlived the killed host";
        if (!gone) end_survivors({pid});
    }
    // Its work done, the keeper goes too.
    EXPECT_TRUE(eventually([&] { return !alive(r.keeper); }));
    // The run stopped before the host was killed had left nothing either.
    EXPECT_FALSE(alive(std::stoi(read_file(dir.path() + "/child.stopped"))));
}

INSTANTIATE_TEST_SUITE_P(By, KilledHost, ::testing::Values("kill", "pkill"),
                         [](const auto& info) { return std::string(info.param); });

// The user's interactive shell ends with a killed program as a terminal's
// shell ends with a closed terminal: its session gets hang-up, which ends
// the job left in it; what ignores hang-up (the nohup job, and here the
// shell itself with its command) and what left the session keep running.
TEST(KilledHostShell, LeavesWhatTheUserDetachedRunning) {
    TempDir dir("killed-host-shell");
    const Reported r = start_and_kill(dir, true, false);
    for (const pid_t pid : {r.keeper, r.child, r.helper, r.daemon}) ASSERT_GT(pid, 1);
    const pid_t nohup = std::stoi(read_file(dir.path() + "/child.nohup"));
    ASSERT_GT(nohup, 1);
    ASSERT_TRUE(r.helper_info);
    EXPECT_EQ(r.helper_info->session, r.child);
    struct Survivors {
        std::vector<pid_t> pids;
        ~Survivors() { end_survivors(pids); }
    } survivors{session_members(r.child)};
    survivors.pids.push_back(r.daemon);
    EXPECT_TRUE(eventually([&] { return !alive(r.helper); })) << "the job left in the session got no hang-up";
    EXPECT_TRUE(eventually([&] { return !alive(r.keeper); }));
    EXPECT_TRUE(alive(r.child)) << "the shell, which ignores hang-up, ended with the killed host";
    EXPECT_TRUE(alive(nohup)) << "the nohup job ended with the killed host";
    EXPECT_TRUE(alive(r.daemon)) << "what left the shell's session ended with the killed host";
}

}  // namespace
}  // namespace borvane::testing
