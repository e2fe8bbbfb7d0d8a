// The session keeper as a process: its own name and group, nothing of the
// program but its socket; every run it held is reaped once stopped; a
// keeper that is lost takes its run with it and is replaced.
#include <signal.h>
#include <sys/mman.h>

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

// A keeper that dies (the kill signal, the memory killer) takes its run
// along, but as a stop would: the run's program gets the interrupt first,
// and what it writes then is still shown; the end says the helper ended.
TEST_F(PtyTest, ALostKeeperInterruptsItsRunFirstAndIsReplaced) {
    // The job ignores hang-up, in a group of its own: only its session finds
    // it once the keeper is gone. The program saves on the interrupt.
    ASSERT_TRUE(sh("set -m; trap '' HUP; sleep 1000 & echo JOB=$!; "
                   "trap 'echo INTERRUPTED, SAVED; exit 9' INT; sleep 1000 & echo READY; wait $!")
                    .ok);
    ASSERT_TRUE(sink->wait_text("READY"));
    const pid_t job = *first_number_after(sink->text(), "JOB=");
    const pid_t program = *child_pid();
    const pid_t lost = session_keeper_pid();
    ASSERT_EQ(::kill(lost, SIGKILL), 0);

    ASSERT_TRUE(sink->wait_exit());
    EXPECT_EQ(sink->exits().at(0)["exit_code"], 1);
    EXPECT_EQ(sink->exits().at(0)["helper_ended"], true);
    EXPECT_NE(sink->text().find("INTERRUPTED, SAVED"), std::string::npos) << "the program never got the interrupt";
    EXPECT_TRUE(eventually([&] { return !alive(program) && !alive(job); }));
    EXPECT_TRUE(eventually([&] { return session_keeper_pid() > 1 && session_keeper_pid() != lost; }))
        << "no keeper took the lost one's place";

    ASSERT_TRUE(sh("exit 6").ok);
    ASSERT_TRUE(sink->wait_for([&] { return sink->exits().size() == 2; }));
    EXPECT_EQ(sink->exits().at(1)["exit_code"], 6);
    EXPECT_FALSE(sink->exits().at(1).contains("helper_ended"));
}

// A keeper that stops answering (frozen from outside, or waiting on a
// program stuck in the kernel) does not hold a stop, and with it the
// terminal and the window's close, for ever: it is given up as lost.
TEST_F(PtyTest, AStopGivesUpAKeeperThatNoLongerAnswers) {
    struct Alarm {
        Alarm() { ::alarm(120); }
        ~Alarm() { ::alarm(0); }
    } limit;
    ASSERT_TRUE(sh("echo READY; exec sleep 1000").ok);
    ASSERT_TRUE(sink->wait_text("READY"));
    const pid_t program = *child_pid();
    const pid_t frozen = session_keeper_pid();
    ASSERT_EQ(::kill(frozen, SIGSTOP), 0);
    ASSERT_TRUE(pty_kill(state).ok);
    EXPECT_TRUE(eventually([&] { return !alive(frozen) && !alive(program); }));
    ASSERT_TRUE(sh("exit 4").ok);
    ASSERT_TRUE(sink->wait_exit());
    EXPECT_EQ(sink->exits().at(0)["exit_code"], 4);
    EXPECT_NE(session_keeper_pid(), frozen);
}

// Where the kernel refuses to run memory files (vm.memfd_noexec=2, set for
// a process-id namespace and what it starts), the keeper runs from a
// private file of the program's own, which is gone from its folder once the
// keeper runs; runs start, print and stop as anywhere. The setting is made
// in a namespace of the test's own, by the test program run again there.
constexpr const char* kNoExecVar = "BORVANE_TEST_NOEXEC_MEMORY";
constexpr const char* kMemfdNoExec = "/proc/sys/vm/memfd_noexec";

class NoExecMemory : public PtyTest {};

// Runs only inside the namespace the next test makes (disabled, so that a
// run on its own is not reported as a skipped test).
TEST_F(NoExecMemory, DISABLED_ARunStartsPrintsAndStops) {
    const char* marker = std::getenv(kNoExecVar);
    if (!marker) GTEST_SKIP() << "runs inside its own process-id namespace, started by the test below";
    std::ofstream(kMemfdNoExec) << "2\n";
    ASSERT_EQ(read_file(kMemfdNoExec), "2\n");
    ASSERT_LT(::memfd_create("probe", MFD_CLOEXEC | 0x0010U /* MFD_EXEC */), 0) << "memory files may still run";

    ASSERT_TRUE(sh("echo keeper-$((6*7)); exec sleep 1000").ok);
    ASSERT_TRUE(sink->wait_text("keeper-42"));
    const pid_t keeper = session_keeper_pid();
    ASSERT_GT(keeper, 1);
    // Run from a file of the folder the test expects (in the temporary
    // folder, inside a folder of its own), already gone from it.
    const std::string folder = std::getenv("BORVANE_TEST_IMAGE_FOLDER");
    const std::string image = fs::read_symlink("/proc/" + std::to_string(keeper) + "/exe").string();
    EXPECT_EQ(image.rfind(folder + "/borvane-keeper-", 0), 0u) << image;
    EXPECT_TRUE(image.ends_with(" (deleted)")) << image;
    EXPECT_TRUE(fs::is_empty(folder)) << "the keeper's image was left in " << folder;

    const pid_t child = *child_pid();
    ASSERT_TRUE(pty_kill(state).ok);
    EXPECT_FALSE(alive(child));
    ASSERT_TRUE(sh("exit 3").ok);
    ASSERT_TRUE(sink->wait_exit());
    EXPECT_EQ(sink->exits().at(0)["exit_code"], 3);
    std::ofstream(marker) << "ran";
}

// With the user's runtime folder, and without one (the temporary folder).
class NoExecMemoryFolders : public ::testing::TestWithParam<bool> {};

TEST_P(NoExecMemoryFolders, TheKeeperStartsFromAPrivateFile) {
    if (!fs::exists(kMemfdNoExec)) GTEST_SKIP() << "this kernel has no " << kMemfdNoExec;
    TempDir dir("noexec-memory");
    const std::string runtime = dir.path() + "/runtime", tmp = dir.path() + "/tmp";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    fs::create_directory(tmp);
    const bool with_runtime = GetParam();
    const std::string marker = dir.path() + "/ran";
    ScopedEnv runtime_env("XDG_RUNTIME_DIR", with_runtime ? std::optional<std::string>(runtime) : std::nullopt);
    const pid_t pid = start_program({"unshare", "--pid", "--fork", "--mount-proc", self_path(),
                                     "--gtest_filter=NoExecMemory.*", "--gtest_also_run_disabled_tests"},
                                    {std::string(kNoExecVar) + "=" + marker, "TMPDIR=" + tmp,
                                     "BORVANE_TEST_IMAGE_FOLDER=" + (with_runtime ? runtime : tmp)});
    ASSERT_GT(pid, 0);
    const int status = wait_status(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(read_file(marker), "ran") << "the namespace run did not happen (is unshare allowed here?)";
    EXPECT_TRUE(fs::is_empty(runtime));
    EXPECT_TRUE(fs::is_empty(tmp));
}

INSTANTIATE_TEST_SUITE_P(Folders, NoExecMemoryFolders, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "RuntimeFolder" : "TemporaryFolder"; });

}  // namespace
}  // namespace borvane::testing
