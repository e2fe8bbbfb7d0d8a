// What a program started by the host inherits: no descriptor beyond the
// standard streams, and none of the host's own settings.
#include "util/spawn_detached.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/fixture_tree.hpp"
#include "util/run_program.hpp"

namespace borvane {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

std::string wait_for_file(const std::string& path) {
    for (int i = 0; i < 3000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A stand-in program that lists its open descriptors (beyond the standard
// streams, which it gets from the host) and its environment.
const char* const kReport =
    "for f in /proc/$$/fd/*; do n=${f##*/}; [ \"$n\" -gt 2 ] && echo \"fd $n -> $(readlink \"$f\")\"; done; env";

TEST(ChildPrograms, InheritNoDescriptorAndNoneOfTheHostsSettings) {
    TempDir dir("child-programs");
    ScopedEnv secret("BORVANE_STUDIO_OSS_ACCESS_KEY_SECRET", std::string("s3cret-value"));
    ScopedEnv automation("BORVANE_STUDIO_AUTOMATION", std::string("1"));
    ScopedEnv other("BORVANE_OTHER", std::string("kept"));
    // What libraries in the host do: a descriptor without close-on-exec.
    const int leaked = ::open("/dev/urandom", O_RDONLY);
    ASSERT_GE(leaked, 3);

    const std::string out = dir.path() + "/detached";
    std::string error;
    ASSERT_TRUE(spawn_detached(
        {"sh", "-c", "{ " + std::string(kReport) + "; } > '" + out + ".part'; mv '" + out + ".part' '" + out + "'"},
        error))
        << error;
    const std::string detached = wait_for_file(out);
    const ProgramRun run = run_program("sh", {"-c", kReport});
    ::close(leaked);

    for (const std::string& report : {detached, run.out}) {
        EXPECT_NE(report.find("BORVANE_OTHER=kept"), std::string::npos) << report;
        EXPECT_EQ(report.find("BORVANE_STUDIO_"), std::string::npos) << report;
        EXPECT_EQ(report.find("s3cret-value"), std::string::npos);
    }
    // The shell opens one descriptor of its own for the redirection at most;
    // none may be the host's.
    EXPECT_EQ(detached.find("urandom"), std::string::npos) << detached;
    EXPECT_EQ(run.out.find("urandom"), std::string::npos) << run.out;
}

// Starting the program itself again keeps its whole environment.
TEST(ChildPrograms, ARestartedProgramKeepsTheHostsSettings) {
    TempDir dir("restart-env");
    ScopedEnv automation("BORVANE_STUDIO_AUTOMATION", std::string("1"));
    const std::string out = dir.path() + "/env";
    std::string error;
    ASSERT_TRUE(spawn_detached({"sh", "-c", "env > '" + out + ".part'; mv '" + out + ".part' '" + out + "'"}, error,
                               DetachedEnvironment::Same));
    EXPECT_NE(wait_for_file(out).find("BORVANE_STUDIO_AUTOMATION=1"), std::string::npos);
}

}  // namespace
}  // namespace borvane
