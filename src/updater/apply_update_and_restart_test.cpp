// Restarting: the test program starts a copy of itself in a child mode that
// runs before main (see the end of this file), lets it restart, and checks
// what the restart started and how the child ended.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "pty/kill_pty_session.hpp"
#include "pty/pty_commands.hpp"
#include "updater/updater_commands.hpp"
#include "updater/restart_app.hpp"
#include "tests/support/tls_server.hpp"

extern char** environ;

namespace borvane {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::TlsServer;
namespace fs = std::filesystem;

constexpr const char* kModeVar = "BORVANE_TEST_RESTART_MODE";

std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

// Starts `program` with `args` and extra environment, and answers its wait status.
int run_child(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& extra_env) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> env(extra_env);
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, cargv.data(), cenv.data()) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A script that records its arguments, one per line, once it has run.
std::string write_marker(const std::string& dir) {
    const std::string path = dir + "/marker.sh";
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$MARKER_OUT.part\"\nmv \"$MARKER_OUT.part\" "
                           "\"$MARKER_OUT\"\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

std::string wait_for_file(const std::string& path) {
    for (int i = 0; i < 3000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::vector<std::string> kArgs{"--first", "two words", "", "--last=1"};
const std::string kArgLines = "--first\ntwo words\n\n--last=1\n";

TEST(Restart, StartsTheApplicationImageWithTheSameArgumentsAndExitsWithZero) {
    const std::string self = self_path();
    // The file path handed to the restart does not change what it does.
    const std::vector<std::vector<std::string>> modes{
        {"restart_app"}, {"apply_no_path"}, {"apply_path="}, {"apply_path= \t"}, {"apply_path=/tmp/x.AppImage"}};
    for (const auto& mode : modes) {
        TempDir dir("restart");
        const std::string out = dir.path() + "/started";
        const int status = run_child(
            self, kArgs,
            {std::string(kModeVar) + "=" + mode[0], "APPIMAGE=" + write_marker(dir.path()), "MARKER_OUT=" + out});
        ASSERT_TRUE(WIFEXITED(status)) << mode[0] << ": " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << mode[0];
        EXPECT_EQ(wait_for_file(out), kArgLines) << mode[0];
    }
}

// Nothing could stop the terminal's program after the restart: it is stopped
// first, with the interrupt and end-of-file keys of every stop.
TEST(Restart, StopsTheTerminalSessionFirst) {
    for (const std::string mode : {"restart_app", "apply_no_path"}) {
        TempDir dir("restart-session");
        const std::string out = dir.path() + "/started";
        const std::string typed = dir.path() + "/typed";
        const int status = run_child(self_path(), kArgs,
                                     {std::string(kModeVar) + "=" + mode, "APPIMAGE=" + write_marker(dir.path()),
                                      "MARKER_OUT=" + out, "BORVANE_TEST_RESTART_TYPED=" + typed});
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << mode;
        EXPECT_EQ(wait_for_file(out), kArgLines);
        EXPECT_TRUE(wait_for_file(typed).starts_with("\x03\x04")) << mode;
    }
}

// A download cut off by the program's end, by a restart or by its own exit
// (what closing the window or a signal comes to), leaves nothing behind.
TEST(Restart, DuringADownloadTheProgramsEndRemovesThePartialImage) {
    for (const std::string mode : {"restart_app", "exit"}) {
        SCOPED_TRACE(mode);
        TempDir dir("restart-download");
        fs::create_directories(dir.path() + "/www");
        fs::create_directories(dir.path() + "/tmp");
        std::ofstream(dir.path() + "/www/big.AppImage") << std::string(4 << 20, 'x');
        // Slow enough that the end comes in the middle.
        TlsServer server(dir.path() + "/certs", {"--files", dir.path() + "/www", "--chunk", "8192", "--pause", "0.05"});
        const std::string out = dir.path() + "/started";
        const std::string partial = dir.path() + "/partial";
        const int status = run_child(
            self_path(), kArgs,
            {std::string(kModeVar) + "=" + mode, "APPIMAGE=" + write_marker(dir.path()), "MARKER_OUT=" + out,
             "BORVANE_TEST_RESTART_DOWNLOAD=" + server.url("/big.AppImage"), "BORVANE_TEST_RESTART_PARTIAL=" + partial,
             "SSL_CERT_FILE=" + server.ca_file(), "TMPDIR=" + dir.path() + "/tmp"});
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        if (mode == "restart_app") {
            EXPECT_EQ(wait_for_file(out), kArgLines);
        }
        // The image was on its way when the program ended, in a folder of its
        // own in TMPDIR; neither is left.
        const std::string image = wait_for_file(partial);
        EXPECT_EQ(image.rfind(dir.path() + "/tmp/borvane-update-", 0), 0u) << image;
        EXPECT_TRUE(fs::is_empty(dir.path() + "/tmp"))
            << "left: " << fs::directory_iterator(dir.path() + "/tmp")->path();
    }
}

TEST(Restart, StartsTheFileAnInstallerPutInPlaceOfTheExecutable) {
    TempDir dir("restart-replaced");
    const std::string app = dir.path() + "/app";
    fs::copy_file(self_path(), app);
    fs::permissions(app, fs::perms::owner_all);
    const std::string out = dir.path() + "/started";
    ScopedEnv no_image("APPIMAGE", std::nullopt);
    const int status = run_child(app, kArgs,
                                 {std::string(kModeVar) + "=replace_then_restart",
                                  "BORVANE_TEST_REPLACEMENT=" + write_marker(dir.path()), "MARKER_OUT=" + out});
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(wait_for_file(out), kArgLines);
}

TEST(Restart, WithoutAnImageStartsTheRunningExecutable) {
    ScopedEnv no_image("APPIMAGE", std::nullopt);
    RestartPlan plan = restart_plan();
    EXPECT_EQ(plan.program, self_path());
    EXPECT_EQ(plan.args.size(), static_cast<std::size_t>(::testing::internal::GetArgvs().size() - 1));

    ScopedEnv image("APPIMAGE", std::string("/opt/Borvane_Studio.AppImage"));
    EXPECT_EQ(restart_plan().program, "/opt/Borvane_Studio.AppImage");
}

// ---- The child side -------------------------------------------------------

class FirstBytes : public EventSink {
public:
    void emit(std::string_view, std::string payload) override {
        std::lock_guard<std::mutex> g(lock_);
        if (Json::parse(payload)["downloaded_bytes"].get<std::uint64_t>() > 0) received_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> g(lock_);
        changed_.wait_for(g, std::chrono::seconds(30), [&] { return received_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool received_ = false;
};

class Ignored : public EventSink {
public:
    void emit(std::string_view, std::string) override {}
};

[[noreturn]] void restart_child(const std::string& mode) {
    if (const char* url = std::getenv("BORVANE_TEST_RESTART_DOWNLOAD")) {
        auto sink = std::make_shared<FirstBytes>();
        const std::string image =
            cmd_download_and_install_update(sink, url, std::nullopt, std::nullopt, std::string("0.3.0"))
                .value.get<std::string>();
        sink->wait();
        if (const char* partial = std::getenv("BORVANE_TEST_RESTART_PARTIAL"); partial && fs::exists(image))
            std::ofstream(partial) << image;
    }
    // The program's own end: closing the window and the ending signals come
    // to this, after the event loop.
    if (mode == "exit") std::exit(0);
    if (mode == "replace_then_restart") {
        // What an installer does: a new file takes the executable's place.
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        fs::copy_file(std::getenv("BORVANE_TEST_REPLACEMENT"), self + ".new");
        fs::rename(self + ".new", self);
    }
    LockedSession state;
    const auto stop_terminal = [&state] { stop_pty_session(state); };
    if (const char* typed = std::getenv("BORVANE_TEST_RESTART_TYPED")) {
        // A terminal program that records every byte it is sent.
        const std::string t = typed;
        auto sink = std::make_shared<Ignored>();
        if (!pty_spawn(sink, state, "sh", {"-c", "stty raw -echo; exec cat > '" + t + "'"}, std::nullopt, 24, 80).ok)
            std::_Exit(4);
        for (int i = 0; i < 3000 && !fs::exists(t); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (mode == "apply_no_path") cmd_apply_update_and_restart(stop_terminal, std::nullopt);
    if (mode.starts_with("apply_path=")) cmd_apply_update_and_restart(stop_terminal, mode.substr(11));
    cmd_restart_app(stop_terminal);
    std::_Exit(3);  // not reached when the restart works
}

const bool child_mode = [] {
    if (const char* mode = std::getenv(kModeVar)) {
        // The started program must not restart again.
        std::string m = mode;
        ::unsetenv(kModeVar);
        restart_child(m);
    }
    return false;
}();

}  // namespace
}  // namespace borvane
