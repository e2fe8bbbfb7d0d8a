// What the terminal's children can and cannot outlive: a stop never reaches
// a process that was given an ended child's id, and a killed host takes its
// terminal program with it. Both run the test program again in a special
// mode: inside its own process-id namespace, or as a host to be killed.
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

extern char** environ;

namespace borvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNamespaceVar = "BORVANE_TEST_PID_NAMESPACE";
constexpr const char* kHostVar = "BORVANE_TEST_KILLED_HOST";

pid_t start(std::vector<std::string> argv, const std::vector<std::string>& extra_env) {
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

int wait_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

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
        const pid_t stranger = start({"setsid", "sleep", "60"}, {});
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
    const pid_t pid = start({"unshare", "--pid", "--fork", "--mount-proc", self_path(), "--gtest_filter=PidNamespace.*",
                             "--gtest_also_run_disabled_tests"},
                            {std::string(kNamespaceVar) + "=" + marker});
    ASSERT_GT(pid, 0);
    const int status = wait_status(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(read_file(marker), "ran") << "the namespace run did not happen (is unshare allowed here?)";
}

// Runs only as the host the next test kills: starts its keeper as the
// program does, and from a worker thread of its own, as the program does,
// a run that leaves a daemon and is stopped, then a program that ignores
// hang-up, interrupt and terminate on the terminal, with a job in a process
// group of its own and a daemon (setsid and a double fork) that ignore them
// too. Reports the ids and waits to be killed (disabled, like the namespace
// run above).
TEST(KilledHost, DISABLED_StartsAStubbornChildAndWaits) {
    const char* dir = std::getenv(kHostVar);
    if (!dir) GTEST_SKIP() << "runs as the host killed by the test below";
    start_session_keeper();
    std::ofstream(std::string(dir) + "/keeper") << session_keeper_pid();
    LockedSession state;
    auto sink = std::make_shared<RecordingSink>();
    SerialWorker terminal;
    const std::string report = std::string(dir) + "/child";
    auto on_terminal = [&](std::function<Reply()> command) {
        std::promise<Reply> done;
        terminal.post([&] { done.set_value(command()); });
        return done.get_future().get();
    };
    const Reply stopped = on_terminal([&] {
        return pty_spawn(sink, state, "sh", {"-c", daemon_line(report + ".stopped") + "; exec sleep 1000"},
                         std::nullopt, 24, 80);
    });
    ASSERT_TRUE(stopped.ok) << stopped.error;
    ASSERT_TRUE(eventually([&] { return fs::exists(report + ".stopped"); }));
    ASSERT_TRUE(on_terminal([&] { return pty_kill(state); }).ok);
    const Reply r = on_terminal([&] {
        return pty_spawn(sink, state, "sh",
                         {"-c", "set -m; trap '' HUP INT TERM; sleep 1000 & echo $! > '" + report + ".helper'; " +
                                    daemon_line(report + ".daemon") + "; echo $$ > '" + report + ".part'; mv '" +
                                    report + ".part' '" + report + "'; exec sleep 1000"},
                         std::nullopt, 24, 80);
    });
    ASSERT_TRUE(r.ok) << r.error;
    while (true) ::pause();
}

// However the program is killed: by its id, or by a pattern of its command
// line (which the keeper's own command line does not match).
class KilledHost : public ::testing::TestWithParam<const char*> {};

TEST_P(KilledHost, TakesEverythingItsTerminalStartedWithIt) {
    TempDir dir("killed-host");
    const std::string filter = "--gtest_filter=KilledHost.DISABLED_StartsAStubbornChildAndWaits";
    const pid_t host =
        start({self_path(), filter, "--gtest_also_run_disabled_tests"}, {std::string(kHostVar) + "=" + dir.path()});
    ASSERT_GT(host, 0);
    const std::string report = dir.path() + "/child";
    const bool reported = eventually([&] { return fs::exists(report) && fs::exists(report + ".daemon"); });
    bool by_pattern = false;
    if (std::string(GetParam()) == "pkill") {
        const pid_t pkill = start({"pkill", "-9", "-f", "KilledHost.DISABLED_StartsAStubbornChildAndWaits"}, {});
        const int pkill_status = pkill > 0 ? wait_status(pkill) : -1;
        by_pattern = WIFEXITED(pkill_status) && WEXITSTATUS(pkill_status) == 0;
        EXPECT_TRUE(by_pattern) << "pkill found nothing: status " << pkill_status;
    }
    if (!by_pattern) ::kill(host, SIGKILL);
    const int status = wait_status(host);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    ASSERT_TRUE(reported) << "the host never started its child";
    const pid_t keeper = std::stoi(read_file(dir.path() + "/keeper"));
    const pid_t child = std::stoi(read_file(report));
    const pid_t helper = std::stoi(read_file(report + ".helper"));
    const pid_t daemon = std::stoi(read_file(report + ".daemon"));
    for (const pid_t pid : {keeper, child, helper, daemon}) ASSERT_GT(pid, 1);
    const auto helper_info = proc_info(helper);
    ASSERT_TRUE(helper_info);
    EXPECT_EQ(helper_info->session, child);
    EXPECT_NE(helper_info->pgrp, child) << "the job shares the program's process group";
    for (const pid_t pid : {child, helper, daemon}) {
        const bool gone = eventually([&] { return !alive(pid); });
        EXPECT_TRUE(gone) << "process " << pid << " of the terminal session outlived the killed host";
        if (!gone) ::kill(pid, SIGKILL);
    }
    // Its work done, the keeper goes too.
    EXPECT_TRUE(eventually([&] { return !alive(keeper); }));
    // The run stopped before the host was killed had left nothing either.
    EXPECT_FALSE(alive(std::stoi(read_file(report + ".stopped"))));
}

INSTANTIATE_TEST_SUITE_P(By, KilledHost, ::testing::Values("kill", "pkill"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace borvane::testing
