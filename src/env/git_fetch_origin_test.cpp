/*
 * Tests the fetch against sandbox repositories: a folder without .git, a git that fails or cannot
 * be found, and a successful fetch seen through the next environment check. A loopback HTTP remote
 * run by a Python child either asks for credentials or never answers. Together they show that git
 * neither prompts for credentials nor outlives its limit.
 */
#include "env/git_fetch_origin.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "env/env_commands.hpp"
#include "env/check_software_env.hpp"
#include "tests/support/git_sandbox.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

extern char** environ;

namespace borvane {
namespace {

using namespace testing;

using FetchTest = GitSandbox;

TEST_F(FetchTest, RunsNothingWithoutARepository) {
    make_dirs(root_ + "/empty");
    // A git that would leave a trace if it ran.
    write_script(root_ + "/bin/git", "touch " + root_ + "/git-ran");
    ScopedEnv path("PATH", root_ + "/bin");
    const Reply reply = git_fetch_origin(root_ + "/empty");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, "代码仓库目录尚未克隆");
    EXPECT_FALSE(std::filesystem::exists(root_ + "/git-ran"));
}

TEST_F(FetchTest, ReportsAGitThatCannotStartOrFails) {
    const std::string repo = root_ + "/lerobot_borvane";
    // A freshly initialised repository has no origin, so git itself fails with a non-zero status.
    git(root_, {"init", "-q", repo});
    Reply reply = git_fetch_origin(repo);
    EXPECT_FALSE(reply.ok);
    // git's own words, trailing line break included.
    EXPECT_TRUE(reply.error.starts_with("git fetch 错误: fatal: 'origin' does not appear to be a git repository"))
        << reply.error;
    EXPECT_TRUE(reply.error.ends_with("\n"));

    // A PATH folder that does not exist makes the start fail, and the start error text is passed
    // through unchanged.
    ScopedEnv path("PATH", root_ + "/nothing");
    reply = git_fetch_origin(repo);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, "执行 git fetch 失败: No such file or directory");
}

TEST_F(FetchTest, AFetchShowsInTheNextCheck) {
    push_commits({"initial"});
    // The second folder name is not valid UTF-8: only what is shown turns it
    // into text, the host works in the folder as it is.
    for (const std::string name : {"ws", "caf\xe9"}) {
        const std::string workspace = root_ + "/" + name;
        clone_to(workspace + "/lerobot_borvane");
        // Two commits are pushed after the clone, so a working fetch leaves the clone exactly two
        // behind.
        push_commits({name + "-second", name + "-third"});

        // No folder given: the detected workspace's repository is fetched.
        ScopedCwd in(workspace);
        const Reply reply = cmd_git_fetch_origin(std::nullopt);
        ASSERT_TRUE(reply.ok) << reply.error;
        EXPECT_TRUE(reply.value.is_null());
        const Json env = check_software_env(std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(env["git"]["repo_path"], lossy_utf8(workspace + "/lerobot_borvane"));
        EXPECT_EQ(env["git"]["repo_exists"], true);
        EXPECT_EQ(env["git"]["commits_behind"], 2);
        EXPECT_EQ(env["git"]["status_message"], "发现更新：落后远程 2 个提交");
    }
}

// A loopback HTTP remote: under /auth/ it asks for credentials, under
// /stall/ it takes the request and never answers.
class RemoteServer {
public:
    // Starts the server script under the system Python and waits for the port file. The script
    // writes a .tmp name and renames it, so the file is never seen half written.
    explicit RemoteServer(const std::string& dir) {
        const std::string script = dir + "/remote_server.py";
        write_file(script, R"PY(
import http.server, os, sys, time
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/stall/"):
            time.sleep(3600)
        self.send_response(401)
        self.send_header("WWW-Authenticate", 'Basic realm="remote"')
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
server.serve_forever()
)PY");
        const std::string port_file = dir + "/remote_port";
        const std::string python = system_python();
        char* argv[] = {const_cast<char*>(python.c_str()), const_cast<char*>(script.c_str()),
                        const_cast<char*>(port_file.c_str()), nullptr};
        if (::posix_spawn(&pid_, python.c_str(), nullptr, nullptr, argv, environ) != 0) {
            throw std::runtime_error("cannot start the remote");
        }
        if (!wait_until([&] { return std::filesystem::exists(port_file); })) {
            throw std::runtime_error("the remote did not start");
        }
        port_ = read_file(port_file).value_or("");
    }
    // SIGKILL followed by waitpid reaps the server, so no zombie of it outlives the test.
    ~RemoteServer() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + port_ + path; }
    const std::string& port() const { return port_; }

private:
    pid_t pid_ = 0;
    std::string port_;
};

// Processes other than zombies whose command line holds `text`.
int live_processes_naming(const std::string& text) {
    int found = 0;
    // Only all-digit names under /proc are processes. The NUL-separated cmdline arguments become
    // spaces so that a multi-word text such as "<repo> fetch origin" can match.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline = read_file(entry.path().string() + "/cmdline").value_or("");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(text) != std::string::npos && !process_gone(std::stol(name))) ++found;
    }
    return found;
}

TEST_F(FetchTest, ARemoteThatAsksForCredentialsFailsWithoutAsking) {
    push_commits({"initial"});
    const std::string repo = clone_to(root_ + "/lerobot_borvane");
    RemoteServer remote(root_);
    // Under /auth/ the remote answers every request with 401, so the fetch can only go on with
    // credentials.
    git(repo, {"remote", "set-url", "origin", remote.url("/auth/lerobot_borvane.git")});
    // Askpass programs the user's session may name: none of them is asked.
    const std::string askpass = root_ + "/askpass";
    // The script leaves a marker if anything runs it, and both variables point at it, so
    // git_options must override what the session sets.
    write_script(askpass, "touch " + root_ + "/asked\necho secret");
    ScopedEnv git_askpass("GIT_ASKPASS", askpass);
    ScopedEnv ssh_askpass("SSH_ASKPASS", askpass);

    const Reply reply = git_fetch_origin(repo);
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.error.starts_with("git fetch 错误: ")) << reply.error;
    // The failure must come from git's disabled-prompt path rather than from any prompt being
    // shown.
    EXPECT_NE(reply.error.find("terminal prompts disabled"), std::string::npos) << reply.error;
    EXPECT_FALSE(std::filesystem::exists(root_ + "/asked"));
}

TEST_F(FetchTest, AFetchThatNeverEndsIsStoppedAtItsLimit) {
    push_commits({"initial"});
    const std::string repo = clone_to(root_ + "/lerobot_borvane");
    RemoteServer remote(root_);
    git(repo, {"remote", "set-url", "origin", remote.url("/stall/lerobot_borvane.git")});

    // A one-second limit against a remote that sleeps for an hour forces the time-out path.
    const Reply reply = git_fetch_origin(repo, std::chrono::seconds(1));
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.error.starts_with("git fetch 错误: ")) << reply.error;
    EXPECT_TRUE(reply.error.ends_with("1 秒内未完成，已中止")) << reply.error;
    // git and the helper it started for the address are gone.
    EXPECT_TRUE(wait_until([&] { return live_processes_naming(repo + " fetch origin") == 0; }));
    // The helper git starts for the address carries it in its command line, so a count of zero
    // shows that the time-out ended the helper as well as git.
    EXPECT_TRUE(wait_until([&] { return live_processes_naming("127.0.0.1:" + remote.port()) == 0; }));
}

}  // namespace
}  // namespace borvane
