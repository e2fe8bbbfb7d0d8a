/*
 * Runs real programs through run_program and checks its promises: raw bytes on both streams,
 * arguments without a shell, empty input, start failures, signalled children, no inherited
 * descriptors, a time limit that ends a whole process group, and the child's environment and
 * terminal.
 */
#include "util/run_program.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/fixture_tree.hpp"

namespace borvane {
namespace {

using testing::TempDir;
using testing::write_script;

TEST(RunProgram, CapturesBothStreamsAndTheExitCode) {
    // \377 makes printf emit the byte 0xFF, which is not valid UTF-8, so the check shows that no
    // decoding happens.
    const ProgramRun run = run_program("sh", {"-c", "printf 'out\\377'; printf err >&2; exit 3"});
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_FALSE(run.succeeded());
    EXPECT_EQ(run.out, "out\xFF");  // raw bytes; decoding is the caller's
    EXPECT_EQ(run.err, "err");
}

TEST(RunProgram, PassesArgumentsApartWithoutAShell) {
    // A shell would split "a b", expand "$HOME" and "*", and run ";true" as a command; each
    // arrives here as one literal argument.
    const ProgramRun run = run_program("printf", {"[%s]", "a b", "$HOME", "*", ";true"});
    EXPECT_TRUE(run.succeeded());
    EXPECT_EQ(run.out, "[a b][$HOME][*][;true]");
}

TEST(RunProgram, GivesAnEmptyStandardInput) {
    // A program that reads its input ends at once instead of waiting.
    const ProgramRun run = run_program("cat", {});
    EXPECT_TRUE(run.succeeded());
    EXPECT_EQ(run.out, "");
}

TEST(RunProgram, ReadsLargeOutputOnBothStreamsWithoutDeadlock) {
    // More than a pipe's buffer on each stream, interleaved.
    const ProgramRun run =
        run_program("sh", {"-c", "i=0; while [ $i -lt 2000 ]; do echo 0123456789012345678901234567890123456789; "
                                 "echo 0123456789012345678901234567890123456789 >&2; i=$((i+1)); done"});
    EXPECT_TRUE(run.succeeded());
    // Each line is 40 digits plus a newline, so 2000 lines give 82000 bytes per stream; a reader
    // that drained one pipe first would leave the child blocked writing to the other.
    EXPECT_EQ(run.out.size(), 2000u * 41);
    EXPECT_EQ(run.err.size(), 2000u * 41);
}

TEST(RunProgram, ReportsAProgramThatCannotStart) {
    TempDir dir;
    const ProgramRun missing = run_program(dir.path() + "/no-such-program", {});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.start_error, "No such file or directory");

    // With PATH holding only the empty scratch folder, the lookup of git fails; only a non-empty
    // reason is checked.
    testing::ScopedEnv path("PATH", dir.path());
    const ProgramRun not_on_path = run_program("git", {"--version"});
    EXPECT_FALSE(not_on_path.started);
    EXPECT_FALSE(not_on_path.start_error.empty());
}

TEST(RunProgram, ASignalledChildIsNoSuccess) {
    const ProgramRun run = run_program("sh", {"-c", "kill -9 $$"});
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.exited);
    EXPECT_FALSE(run.succeeded());
}

TEST(RunProgram, TheChildInheritsNoOtherDescriptor) {
    // Deliberately without close-on-exec, and above what ls opens itself.
    const int null_fd = ::open("/dev/null", O_RDONLY);
    // F_DUPFD gives the lowest free descriptor at or above 50, without close-on-exec, so only the
    // spawn's close-from-3 action keeps it out of the child.
    const int leaked = ::fcntl(null_fd, F_DUPFD, 50);
    ::close(null_fd);
    ASSERT_GE(leaked, 50);
    const ProgramRun run = run_program("sh", {"-c", "ls /proc/self/fd"});
    ::close(leaked);
    EXPECT_TRUE(run.succeeded());
    EXPECT_EQ(run.out.find(std::to_string(leaked) + "\n"), std::string::npos) << run.out;
}

// The process ids a program printed, one a line.
std::vector<long> printed_pids(const std::string& out) {
    std::vector<long> pids;
    std::size_t i = 0;
    while (i < out.size()) {
        const std::size_t end = out.find('\n', i);
        if (end == std::string::npos) break;
        pids.push_back(std::stol(out.substr(i, end - i)));
        i = end + 1;
    }
    return pids;
}

TEST(RunProgram, ATimeLimitEndsTheProgramAndEverythingItStarted) {
    // Each prints its own id and its child's, then hangs: on its output, or
    // with its output closed so that only its end can be waited for.
    for (const char* script :
         {"sleep 600 & echo $!; echo $$; wait", "sleep 600 & echo $!; echo $$; exec >&- 2>&-; wait"}) {
        RunOptions options;
        options.time_limit = std::chrono::milliseconds(300);
        const ProgramRun run = run_program("sh", {"-c", script}, options);
        EXPECT_TRUE(run.started);
        EXPECT_TRUE(run.timed_out) << script;
        EXPECT_FALSE(run.succeeded());
        const std::vector<long> pids = printed_pids(run.out);
        ASSERT_EQ(pids.size(), 2u) << run.out;
        for (const long pid : pids) EXPECT_TRUE(testing::wait_until([&] { return testing::process_gone(pid); })) << pid;
    }

    RunOptions options;
    options.time_limit = std::chrono::seconds(30);
    const ProgramRun quick = run_program("sh", {"-c", "echo done"}, options);
    EXPECT_TRUE(quick.succeeded());
    EXPECT_FALSE(quick.timed_out);
    EXPECT_EQ(quick.out, "done\n");
}

TEST(RunProgram, TheChildHasNoTerminalAndTheGivenEnvironment) {
    testing::ScopedEnv keep("RUN_PROGRAM_KEPT", "kept");
    testing::ScopedEnv drop("RUN_PROGRAM_DROPPED", "dropped");
    RunOptions options;
    options.env = {{"RUN_PROGRAM_ADDED", "added"}, {"RUN_PROGRAM_DROPPED", std::nullopt}};
    const ProgramRun run =
        run_program("sh",
                    {"-c", "echo \"$RUN_PROGRAM_KEPT|$RUN_PROGRAM_ADDED|${RUN_PROGRAM_DROPPED-unset}\"; "
                           "if (: < /dev/tty) 2>/dev/null; then echo tty; else echo no-tty; fi"},
                    options);
    EXPECT_TRUE(run.succeeded()) << run.err;
    EXPECT_EQ(run.out, "kept|added|unset\nno-tty\n");
}

}  // namespace
}  // namespace borvane
