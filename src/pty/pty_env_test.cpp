// What a program started in the terminal finds: its folder, its
// environment, and the answers when it cannot be started.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "pty/pty_test_support.hpp"
#include "tests/support/scratch.hpp"

namespace borvane::testing {
namespace {

namespace fs = std::filesystem;

// Prints each value as NAME=value followed by a bar, so report() can split them even when a value
// is empty; ${PYTHONPATH-unset} tells an unset variable from an empty one, and pwd -P resolves
// links so the result compares with the canonical root.
const char* const kReport =
    "printf 'PWD=%s|PP=%s|PATH=%s|FIXED=%s,%s,%s,%s,%s|' \"$(pwd -P)\" \"${PYTHONPATH-unset}\" \"$PATH\" "
    "\"$TERM\" \"$COLORTERM\" \"$PYTHONUNBUFFERED\" \"$LEROBOT_FORCE_TTY_INPUT\" \"$LEROBOT_AUTO_USE_CALIBRATION\"";

// Sets host environment variables for one test and puts them back after,
// the last set first.
class HostEnv {
public:
    void set(const std::string& name, const std::optional<std::string>& value) {
        set_.push_back(std::make_unique<testing::ScopedEnv>(name, value));
    }
    // The explicit loop fixes the order, newest first, so a name set twice ends with its first
    // saved value restored.
    ~HostEnv() {
        while (!set_.empty()) set_.pop_back();
    }

private:
    std::vector<std::unique_ptr<testing::ScopedEnv>> set_;
};

class EnvTest : public PtyTest {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        root = fs::temp_directory_path() / ("pty-env-" + std::to_string(::getpid()));
        // The folder named both holds the two repository folders a spawn there is expected to put
        // in front of PYTHONPATH; a_file is a plain file to use as a folder that cannot be
        // entered.
        fs::create_directories(root / "both/lerobot_borvane/src");
        fs::create_directories(root / "both/lerobot_borvane/examples/borvane");
        std::ofstream(root / "a_file") << "x";
        // Made canonical after creation so expected paths match pwd -P even when the temp folder
        // is reached through a link.
        root = fs::canonical(root);
    }
    void TearDown() override {
        // The base teardown stops the session before the folder is removed.
        PtyTest::TearDown();
        fs::remove_all(root);
    }

    // Runs the report in `cwd` and answers its fields.
    std::map<std::string, std::string> report(const OptText& cwd) {
        std::map<std::string, std::string> out;
        EXPECT_TRUE(sh(kReport, cwd).ok);
        // Waits for the child to exit so the sink holds the whole report before it is parsed.
        EXPECT_TRUE(sink->wait_exit());
        const std::string text = sink->text();
        // For example "PWD=/x|PP=unset|" yields PWD mapped to /x and PP to unset; FIXED keeps its
        // commas inside one value.
        const std::regex field("([A-Z]+)=([^|]*)\\|");
        for (std::sregex_iterator it(text.begin(), text.end(), field), end; it != end; ++it) out[(*it)[1]] = (*it)[2];
        return out;
    }

    HostEnv env;
    fs::path root;
};

struct FolderCase {
    const char* name;
    std::optional<std::string> cwd;        // relative to the fixture root
    std::optional<std::string> inherited;  // the host's PYTHONPATH
    std::optional<std::string> pwd;        // relative to the root; none: the host's folder
    std::string pythonpath;                // "{}" stands for the root
    friend void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }
};

class Folders : public EnvTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(Folders, WorkingFolderAndPythonPath) {
    const auto& c = GetParam();
    env.set("PYTHONPATH", c.inherited);
    // No folder given passes no folder at all, not an empty one.
    const auto fields = report(c.cwd ? OptText((root / *c.cwd).string()) : std::nullopt);
    // With no expected folder the child runs in the test process's own folder, made canonical to
    // match pwd -P.
    const std::string expected_pwd = c.pwd ? (root / *c.pwd).string() : fs::canonical(fs::current_path()).string();
    EXPECT_EQ(fields.at("PWD"), expected_pwd);
    std::string pythonpath = c.pythonpath;
    // Replaces every {} with the root, so "{}/both/lerobot_borvane/src" becomes the absolute path
    // under the root.
    for (auto at = pythonpath.find("{}"); at != std::string::npos; at = pythonpath.find("{}"))
        pythonpath.replace(at, 2, root.string());
    EXPECT_EQ(fields.at("PP"), pythonpath);
}

// A folder that is a file or is missing leaves the child in the host's folder and PYTHONPATH as
// inherited; only the both folder prepends its two repository folders, and an empty inherited
// value adds no trailing colon.
INSTANTIATE_TEST_SUITE_P(
    Cwd, Folders,
    ::testing::Values(FolderCase{"FolderIsAFile", "a_file", std::nullopt, std::nullopt, "unset"},
                      FolderCase{"FolderIsMissing", "missing", std::nullopt, std::nullopt, "unset"},
                      FolderCase{"MissingFolderKeepsInherited", "missing", "/inherited", std::nullopt, "/inherited"},
                      FolderCase{"NoFolderLeavesInheritedAlone", std::nullopt, "/inherited", std::nullopt,
                                 "/inherited"},
                      FolderCase{"RepositoryFoldersFirst", "both", "/inherited", "both",
                                 "{}/both/lerobot_borvane/src:{}/both/lerobot_borvane/examples/borvane:/inherited"},
                      FolderCase{"EmptyInheritedAddsNothing", "both", "", "both",
                                 "{}/both/lerobot_borvane/src:{}/both/lerobot_borvane/examples/borvane"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnvTest, PathPutsToolFoldersFirst) {
    env.set("HOME", std::nullopt);
    env.set("PATH", "/bin");
    const auto fields = report(std::nullopt);
    // With HOME unset the home entry appears as /.local/bin, an empty prefix rather than a dropped
    // entry, and the host's /bin stays last.
    EXPECT_EQ(fields.at("PATH"), "/opt/homebrew/bin:/usr/local/bin:/.local/bin:/bin");
    // TERM, COLORTERM and the three flags are set whatever the host has.
    EXPECT_EQ(fields.at("FIXED"), "xterm-256color,truecolor,1,1,1");
}

TEST_F(EnvTest, PathUsesHomeAndFallsBackWithoutHostPath) {
    env.set("HOME", "/home/op");
    env.set("PATH", std::nullopt);
    // Without a host PATH, /usr/bin:/bin takes its place at the end.
    EXPECT_EQ(report(std::nullopt).at("PATH"), "/opt/homebrew/bin:/usr/local/bin:/home/op/.local/bin:/usr/bin:/bin");
}

// The host's own settings (the store's secret among them) are not for
// whatever runs in the terminal; everything else is inherited.
TEST_F(EnvTest, TheHostsOwnSettingsStayOutOfTheChild) {
    env.set("BORVANE_STUDIO_OSS_ACCESS_KEY_SECRET", "s3cret-value");
    env.set("BORVANE_STUDIO_AUTOMATION", "1");
    // Only names with the exact prefix, underscore included, are filtered; this one differs by one
    // letter and must pass through.
    env.set("BORVANE_STUDIOX", "kept");
    ASSERT_TRUE(sh("env; echo END").ok);
    ASSERT_TRUE(sink->wait_exit());
    const std::string text = sink->text();
    EXPECT_EQ(text.find("s3cret-value"), std::string::npos);
    // No name with the prefix survives, not only the secret.
    EXPECT_EQ(text.find("BORVANE_STUDIO_"), std::string::npos);
    EXPECT_NE(text.find("BORVANE_STUDIOX=kept"), std::string::npos);
    EXPECT_NE(text.find("TERM=xterm-256color"), std::string::npos);
}

TEST_F(EnvTest, MissingProgramIsReportedAfterTheOldSessionStopped) {
    ASSERT_TRUE(spawn("sleep", {"1000"}).ok);
    const pid_t old_child = *child_pid();
    const auto old_id = generation();

    const Reply r = spawn("no-such-program-borvane", {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Failed to spawn command 'no-such-program-borvane': No such file or directory");
    EXPECT_FALSE(alive(old_child));
    // The failed start still moves the generation two steps past the old run and leaves no session
    // to write to.
    EXPECT_EQ(generation(), old_id + 2);
    EXPECT_EQ(pty_is_running(state).value, false);
    EXPECT_EQ(pty_write(state, "x").error, "No active PTY session");
}

TEST_F(EnvTest, ProgramsThatCannotStart) {
    const fs::path plain = root / "a_file";
    const fs::path script = root / "no_interpreter_line";
    std::ofstream(script) << "echo from-the-shell\n";
    // Executable but without an interpreter line: the test expects it to start and its text to run
    // as a shell script.
    fs::permissions(script, fs::perms::owner_all);
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string error;  // empty: it starts
    } cases[] = {
        {plain.string(), {}, "Failed to spawn command '" + plain.string() + "': Permission denied"},
        {root.string(), {}, "Failed to spawn command '" + root.string() + "': Permission denied"},
        {"echo", {std::string("a\0b", 3)}, "Failed to spawn command 'echo': nul byte found in provided data"},
        {script.string(), {}, ""},
    };
    // A plain file and a folder both fail with Permission denied; an argument holding a NUL byte
    // is refused by its own message.
    for (const auto& c : cases) {
        const Reply r = spawn(c.program, c.args);
        EXPECT_EQ(r.ok, c.error.empty()) << c.program;
        EXPECT_EQ(r.error, c.error);
    }
    // Only the script writes output, so one wait after the loop shows it ran.
    ASSERT_TRUE(sink->wait_text("from-the-shell"));
}

TEST_F(PtyTest, WriteWithoutSessionIsRefused) {
    const Reply r = pty_write(state, "ls\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "No active PTY session");
}

TEST_F(PtyTest, TerminalSizeHasFloors) {
    struct Case {
        std::uint16_t rows, cols;
        const char* opened;
    } cases[] = {{0, 0, "10 40"}, {24, 100, "24 100"}};
    for (const auto& c : cases) {
        // stty -echo keeps the newline sent later out of the output; each read x waits for one
        // write before the next stty size.
        ASSERT_TRUE(
            spawn("sh", {"-c", "stty -echo; stty size; read x; stty size; read x"}, std::nullopt, c.rows, c.cols).ok);
        ASSERT_TRUE(sink->wait_text(std::string(c.opened) + "\r\n")) << c.opened;
        ASSERT_TRUE(pty_resize(state, 3, 10).ok);
        ASSERT_TRUE(pty_write(state, "\n").ok);
        // A resize to 3 by 10 comes out as 5 by 20 in both cases, so resizing has lower floors
        // than opening.
        ASSERT_TRUE(sink->wait_text(std::string(c.opened) + "\r\n5 20\r\n")) << sink->text();
        ASSERT_TRUE(pty_kill(state).ok);
        ASSERT_TRUE(readers_done());
        // A fresh sink keeps the next case's text check from matching this case's output;
        // readers_done comes first so nothing still writes into the old one.
        sink = std::make_shared<RecordingSink>();
    }
}

// Unlike writing, resizing with no session succeeds and answers a null value.
TEST_F(PtyTest, ResizeWithoutSessionDoesNothing) {
    const Reply r = pty_resize(state, 30, 100);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, nullptr);
}

}  // namespace
}  // namespace borvane::testing
