#include <algorithm>
#include <chrono>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "env/env_commands.hpp"
#include "env/git_status.hpp"
#include "env/python_env.hpp"
#include "env/check_software_env.hpp"
#include "tests/support/git_sandbox.hpp"

namespace borvane {
namespace {

using namespace testing;

// Tests that need only git build their repositories here; root_ comes from GitSandbox and every
// path below is placed under it.
class SoftwareTest : public GitSandbox {
protected:
    // A bare "remote" with one commit and a clone of it that tracks main.
    std::string cloned_repository() {
        // The remote gets one commit named "initial", so the clone's HEAD message and upstream are
        // known to the tests.
        push_commits({"initial"});
        return clone_to(root_ + "/lerobot_borvane");
    }
    // Only trailing newlines and blanks are cut, because command output ends with a newline. A
    // leading blank is kept.
    static std::string_view trim_view(const std::string& s) {
        std::string_view v(s);
        while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
        return v;
    }
};

TEST_F(SoftwareTest, AFreshCloneIsUpToDate) {
    const std::string repo = cloned_repository();
    const GitStatus g = check_git(repo);
    EXPECT_TRUE(g.git_installed);
    EXPECT_TRUE(g.git_version.starts_with("git version ")) << g.git_version;
    EXPECT_TRUE(g.repo_exists);
    EXPECT_EQ(g.repo_path, repo);
    EXPECT_EQ(g.current_branch, "main");
    EXPECT_EQ(g.current_commit, short_head(repo));
    EXPECT_EQ(g.commit_message, "initial");
    EXPECT_EQ(g.remote_url, root_ + "/remote.git");
    EXPECT_FALSE(g.has_local_changes);
    EXPECT_TRUE(g.is_up_to_date);
    // With an upstream and nothing behind, the message names the short commit after the word
    // "commit".
    EXPECT_EQ(g.status_message, "已是最新版本 (commit " + g.current_commit + ")");
    // Only the first 40 characters are compared, enough to pin that git_installed comes first and
    // git_version second.
    EXPECT_EQ(to_json(g).dump().substr(0, 40), R"({"git_installed":true,"git_version":"git)");
}

TEST_F(SoftwareTest, CountsCommitsBehindAndAheadOfTheUpstream) {
    const std::string repo = cloned_repository();
    commit(repo, "local-1");
    commit(repo, "local-2");
    GitStatus g = check_git(repo);
    // Being ahead only (2 ahead, 0 behind) still counts as up to date; the message then names the
    // number ahead instead of the commit.
    EXPECT_TRUE(g.is_up_to_date);
    EXPECT_EQ(g.commits_behind, 0u);
    EXPECT_EQ(g.commits_ahead, 2u);
    EXPECT_EQ(g.status_message, "本地领先远程 2 个提交 (" + short_head(repo) + ")");

    push_commits({"remote-1", "remote-2", "remote-3"});
    // The fetch is needed so the clone's tracking ref sees the three new remote commits; without
    // it commits_behind would stay 0.
    git(repo, {"fetch", "-q", "origin"});
    g = check_git(repo);
    EXPECT_FALSE(g.is_up_to_date);
    EXPECT_EQ(g.commits_behind, 3u);
    EXPECT_EQ(g.commits_ahead, 2u);
    EXPECT_EQ(g.status_message, "发现更新：落后远程 3 个提交");

    // A count that does not read as a number counts as none.
    const std::string bin = root_ + "/bin";
    // The real git is looked up before PATH is replaced; afterwards `command -v` would find only
    // the wrapper.
    const std::string real_git(trim_view(run_program("sh", {"-c", "command -v git"}).out));
    // The wrapper answers "lots" to any rev-list call and hands every other git command to the
    // real binary.
    write_script(bin + "/git", "for a in \"$@\"; do [ \"$a\" = rev-list ] && { echo 'lots'; exit 0; }; done\n"
                               "exec " +
                                   real_git + " \"$@\"");
    ScopedEnv path("PATH", bin);
    // Both counts fail to parse and become 0, so the clone reads as up to date even though it is
    // really 3 behind and 2 ahead.
    g = check_git(repo);
    EXPECT_TRUE(g.is_up_to_date);
    EXPECT_EQ(g.commits_behind, 0u);
    EXPECT_EQ(g.commits_ahead, 0u);
    EXPECT_EQ(g.status_message, "已是最新版本 (commit " + short_head(repo) + ")");
}

TEST_F(SoftwareTest, WithoutUpstreamOrBranch) {
    const std::string repo = cloned_repository();
    // A detached HEAD has no upstream, so the message below carries the short hash without the
    // word "commit", unlike the up-to-date case above.
    git(repo, {"checkout", "-q", "--detach"});
    GitStatus g = check_git(repo);
    EXPECT_EQ(g.current_branch, "main");  // git names no branch
    EXPECT_TRUE(g.is_up_to_date);
    EXPECT_EQ(g.status_message, "已是最新版本 (" + short_head(repo) + ")");

    const std::string empty = root_ + "/empty";
    git(root_, {"init", "-q", empty});
    // A freshly initialised repository has no commit and no remote: commit and message stay empty
    // and remote_url falls back to the official clone URL.
    g = check_git(empty);
    EXPECT_TRUE(g.repo_exists);
    EXPECT_EQ(g.current_commit, "");
    EXPECT_EQ(g.commit_message, "");
    EXPECT_EQ(g.remote_url, repository_clone_url());
    EXPECT_EQ(g.status_message, "代码仓库已就绪");
}

TEST_F(SoftwareTest, SeesChangedAndUntrackedFiles) {
    const std::string repo = cloned_repository();
    // Both an untracked file and a rewritten initial.txt must each set has_local_changes.
    write_file(repo + "/untracked.txt", "x");
    EXPECT_TRUE(check_git(repo).has_local_changes);
    std::filesystem::remove(repo + "/untracked.txt");
    write_file(repo + "/initial.txt", "changed");
    EXPECT_TRUE(check_git(repo).has_local_changes);
}

TEST_F(SoftwareTest, ReportsARepositoryThatIsNotClonedOrAMissingGit) {
    // An existing folder without a .git is reported as not cloned, with the repository's folder
    // name in the message.
    make_dirs(root_ + "/lerobot_borvane");
    GitStatus g = check_git(root_ + "/lerobot_borvane");
    EXPECT_TRUE(g.git_installed);
    EXPECT_FALSE(g.repo_exists);
    EXPECT_FALSE(g.is_up_to_date);
    EXPECT_EQ(g.remote_url, repository_clone_url());
    EXPECT_EQ(g.status_message, "尚未克隆官方算法代码仓库 (lerobot_borvane)");

    const std::string repo = cloned_repository();
    // A PATH naming a missing folder hides git. The whole record is compared as JSON text, so the
    // key order and every default value are fixed too, and repo_path still echoes the folder that
    // was asked about.
    ScopedEnv path("PATH", root_ + "/nothing");
    g = check_git(repo);
    EXPECT_EQ(to_json(g).dump(), Json({{"git_installed", false},
                                       {"git_version", "未检测到 Git 命令行工具"},
                                       {"repo_exists", false},
                                       {"repo_path", repo},
                                       {"current_branch", ""},
                                       {"current_commit", ""},
                                       {"commit_message", ""},
                                       {"is_up_to_date", false},
                                       {"commits_behind", 0},
                                       {"commits_ahead", 0},
                                       {"has_local_changes", false},
                                       {"remote_url", repository_clone_url()},
                                       {"status_message", "系统未安装 Git，请先安装 Git 命令行工具"}})
                                     .dump());
}

// Python: stand-in packages chosen module by module.
class PythonTest : public SoftwareTest {
protected:
    const std::string fixtures_ = std::string(TEST_SOURCE_DIR) + "/tests/fixtures/python";
    const std::string python_ = system_python();
    // Kept in an optional so each modules() call can replace the previous PYTHONPATH setting; it
    // is restored when the test ends.
    std::optional<ScopedEnv> pythonpath_;

    // Puts stand-ins on PYTHONPATH: the named modules present, the rest absent.
    void modules(std::initializer_list<std::string> present) {
        // A new folder per call, so links from an earlier call never collide with this one's.
        const std::string dir = root_ + "/site-" + std::to_string(counter_++);
        make_dirs(dir);
        // torch, lerobot and scservo_sdk are linked as package folders, zmq and cv2 as single .py
        // files.
        for (const std::string m : {"torch", "lerobot", "zmq", "scservo_sdk", "cv2"}) {
            const bool here = std::find(present.begin(), present.end(), m) != present.end();
            const bool package = m == "torch" || m == "lerobot" || m == "scservo_sdk";
            if (here) {
                make_link(fixtures_ + "/present/" + m + (package ? "" : ".py"), dir + "/" + m + (package ? "" : ".py"));
            } else {
                // An absent module is still linked, as its "absent" .py variant, so any copy
                // installed on the system is shadowed; PYTHONPATH comes before site-packages.
                make_link(fixtures_ + "/absent/" + m + ".py", dir + "/" + m + ".py");
            }
        }
        pythonpath_.reset();
        pythonpath_.emplace("PYTHONPATH", dir);
    }
    // No uv candidates are given, so only the interpreter part is exercised.
    PythonEnv check(const std::vector<std::string>& interpreters) { return check_python_env({}, interpreters); }
    std::string real_version() {
        return std::string(trim_view(run_program(python_, {"-c", "import sys; print(sys.version.split()[0])"}).out));
    }

private:
    int counter_ = 0;
};

TEST_F(PythonTest, ReadyWithEveryPackage) {
    modules({"torch", "lerobot", "zmq", "scservo_sdk", "cv2"});
    // Candidates are tried in order: the missing first path is skipped and the real interpreter is
    // taken.
    const PythonEnv env = check({root_ + "/missing", python_});
    EXPECT_TRUE(env.python_installed);
    EXPECT_EQ(env.python_path, python_);
    EXPECT_EQ(env.python_version, real_version());
    EXPECT_TRUE(env.torch_installed);
    EXPECT_EQ(env.compute_device, "CPU");
    EXPECT_TRUE(env.is_ready);
    EXPECT_EQ(env.status_message, "已就绪 (Python " + real_version() + " · CPU · PyTorch 2.5.1+standin)");
    // The packages keep a fixed order under their pip names; the servo SDK is reported as "已安装"
    // where the others give version numbers.
    EXPECT_EQ(serialize_packages(env.packages).dump(),
              R"([{"name":"lerobot","display_name":"LeRobot 算法核心","installed":true,"version":"0.3.2"},)"
              R"({"name":"pyzmq","display_name":"PyZMQ 机器人通信","installed":true,"version":"26.2.0"},)"
              R"({"name":"feetech-servo-sdk","display_name":"Feetech 舵机驱动","installed":true,"version":"已安装"},)"
              R"({"name":"opencv-python","display_name":"OpenCV 视觉处理","installed":true,"version":"4.10.0"}])");
}

TEST_F(PythonTest, ReportsTheComputeDevice) {
    modules({"torch", "lerobot", "zmq", "scservo_sdk", "cv2"});
    {
        ScopedEnv cuda("TORCH_STANDIN_CUDA", "NVIDIA GeForce RTX 4090");
        const PythonEnv env = check({python_});
        EXPECT_EQ(env.compute_device, "CUDA (NVIDIA GeForce RTX 4090)");
        EXPECT_TRUE(env.has_cuda);
        EXPECT_FALSE(env.has_mps);
    }
    ScopedEnv mps("TORCH_STANDIN_MPS", "1");
    const PythonEnv env = check({python_});
    EXPECT_EQ(env.compute_device, "Apple Silicon (MPS)");
    EXPECT_FALSE(env.has_cuda);
    EXPECT_TRUE(env.has_mps);
}

TEST_F(PythonTest, NamesWhatIsMissing) {
    // Without PyTorch the message speaks of PyTorch alone, though nothing else is missing.
    modules({"lerobot", "zmq", "scservo_sdk", "cv2"});
    PythonEnv env = check({python_});
    EXPECT_FALSE(env.torch_installed);
    EXPECT_EQ(env.torch_version, "");
    EXPECT_EQ(env.compute_device, "未安装 PyTorch");
    EXPECT_FALSE(env.is_ready);
    EXPECT_EQ(env.status_message, "PyTorch 尚未安装，请点击下方「一键配置算法环境」");

    // With torch present, missing packages are named by pip name in package order; packages[1] is
    // pyzmq and carries no version.
    modules({"torch", "lerobot", "scservo_sdk"});
    env = check({python_});
    EXPECT_FALSE(env.is_ready);
    EXPECT_EQ(env.status_message, "缺少核心依赖 [pyzmq, opencv-python]，请点击下方「一键配置算法环境」");
    ASSERT_EQ(env.packages.size(), 4u);
    EXPECT_FALSE(env.packages[1].installed);
    EXPECT_FALSE(env.packages[1].version.has_value());
}

TEST_F(PythonTest, NoInterpreterOrABrokenOne) {
    // Neither candidate runs, so nothing is installed, the path stays empty and the device reads
    // "无".
    PythonEnv env = check({root_ + "/missing", root_});  // a folder is no interpreter
    EXPECT_FALSE(env.python_installed);
    EXPECT_EQ(env.python_path, "");
    EXPECT_EQ(env.compute_device, "无");
    EXPECT_EQ(env.status_message, "未找到 Python 运行环境，点击下方按钮一键初始化");

    const std::string chatty = root_ + "/chatty-python";
    // Text printed ahead of the answer makes it unreadable, and a JSON answer with exit code 1 is
    // rejected as well. Both count as a broken interpreter that exists: path kept, device "未知", no
    // packages.
    write_script(chatty, "echo 'Welcome to this environment'\nexec " + python_ + " \"$@\"");
    const std::string failing = root_ + "/failing-python";
    write_script(failing, "echo '{\"version\":\"3.12.3\"}'\nexit 1");
    for (const auto& interpreter : {chatty, failing}) {
        env = check({interpreter});
        EXPECT_TRUE(env.python_installed);
        EXPECT_EQ(env.python_path, interpreter);
        EXPECT_EQ(env.compute_device, "未知");
        EXPECT_TRUE(env.packages.empty());
        EXPECT_EQ(env.status_message, "Python 解释器异常，请点击「一键配置算法环境」重新生成");
    }
}

TEST_F(PythonTest, AHangingInterpreterIsBrokenOnceItsTimeIsUp) {
    // It starts a child of its own, notes both ids, and never answers.
    const std::string hanging = root_ + "/hanging-python";
    // The script records the pid of its background sleep and then its own pid, then waits forever;
    // the 500 ms limit must end both.
    write_script(hanging, "sleep 600 &\necho $! > " + root_ + "/pids\necho $$ >> " + root_ + "/pids\nwait");
    const PythonEnv env = check_python_env({}, {hanging}, std::chrono::milliseconds(500));
    EXPECT_TRUE(env.python_installed);
    EXPECT_EQ(env.python_path, hanging);
    EXPECT_EQ(env.compute_device, "未知");
    EXPECT_EQ(env.status_message, "Python 解释器异常，请点击「一键配置算法环境」重新生成");

    std::ifstream ids(root_ + "/pids");
    long pid = 0;
    int count = 0;
    while (ids >> pid) {
        ++count;
        // Each recorded process must disappear, so the timeout has to reach the child as well as
        // the script.
        EXPECT_TRUE(wait_until([&] { return process_gone(pid); })) << pid;
    }
    // Two ids must be read, or the loop above would pass without checking anything.
    EXPECT_EQ(count, 2);
}

TEST_F(PythonTest, TheStartFolderIsNoPlaceToFindPackagesIn) {
    // PYTHONPATH still counts: the stand-in PyTorch comes from there. Nothing
    // there (nor on this system) provides lerobot or cv2.
    const std::string site = root_ + "/site";
    make_link(fixtures_ + "/present/torch", site + "/torch");
    make_link(fixtures_ + "/present/zmq.py", site + "/zmq.py");
    make_link(fixtures_ + "/present/scservo_sdk", site + "/scservo_sdk");
    ScopedEnv pythonpath("PYTHONPATH", site);
    const std::string start = root_ + "/start";
    // Plain folders named like packages in the current folder must not count as installed: lerobot
    // and cv2 stay missing.
    make_dirs(start + "/lerobot");  // plain folders, no __init__.py
    make_dirs(start + "/cv2");
    ScopedCwd in(start);
    PythonEnv env = check({python_});
    EXPECT_EQ(env.status_message, "缺少核心依赖 [lerobot, opencv-python]，请点击下方「一键配置算法环境」");

    // A module of the start folder that would shadow the standard library.
    write_file(start + "/json.py", "raise ImportError('not the json module')\n");
    env = check({python_});
    EXPECT_EQ(env.status_message, "缺少核心依赖 [lerobot, opencv-python]，请点击下方「一键配置算法环境」");
}

TEST_F(PythonTest, ModulesThatWriteToTheOutputDescriptorDoNotBreakTheAnswer) {
    modules({"torch", "lerobot", "zmq", "scservo_sdk", "cv2"});
    // Ahead of the stand-ins on the module path: a PyTorch and an OpenCV
    // that write past Python's own stream, as native code would.
    const std::string noisy = root_ + "/noisy";
    write_file(noisy + "/torch/__init__.py",
               "import os\nos.write(1, b'loading native kernels\\n')\n__version__ = '2.5.1+noisy'\n"
               "class cuda:\n    is_available = staticmethod(lambda: False)\nclass backends:\n    pass\n");
    write_file(noisy + "/cv2.py", "import os, sys\nos.write(1, b'{\"not\": \"the answer\"}\\n')\n"
                                  "sys.__stdout__.write('buffered line\\n')\n__version__ = '4.10.0'\n");
    ScopedEnv path("PYTHONPATH", noisy + ":" + std::string(std::getenv("PYTHONPATH")));
    const PythonEnv env = check({python_});
    EXPECT_TRUE(env.is_ready) << env.status_message;
    EXPECT_EQ(env.status_message, "已就绪 (Python " + real_version() + " · CPU · PyTorch 2.5.1+noisy)");
}

TEST(ProbeAnswer, MissingPackagesAreJoinedByCommaAndBlank) {
    // An entry is missing unless "installed" is true. Names are joined with ", ", and an entry
    // without a name still adds an empty name, so two nameless entries give ", ".
    const std::pair<const char*, const char*> cases[] = {
        {R"([{"name":"pyzmq","installed":false},{"name":"lerobot","installed":true},{"name":"opencv-python"}])",
         "pyzmq, opencv-python"},
        {R"([{"installed":false},{"installed":false}])", ", "},  // nameless ones still get their separator
        {R"([{"name":""},{"name":"b"},{"name":""}])", ", b, "},
    };
    for (const auto& [packages, inside] : cases) {
        PythonEnv env;
        // A torch version is given so the missing-PyTorch message does not take the place of the
        // package message.
        read_probe_answer(nlohmann::json::parse(std::string(R"({"torch":"2.1.0","packages":)") + packages + "}"), env);
        EXPECT_EQ(env.status_message, fmt::format("缺少核心依赖 [{}]，请点击下方「一键配置算法环境」", inside))
            << packages;
    }
}

TEST(ProbeAnswer, TakesOnlyFieldsOfTheRightType) {
    struct Case {
        const char* answer;
        const char* expected;  // version|torch|device|cuda|mps|packages|supported|ready
    };
    // Each field is taken only with its JSON type. Case two keeps an empty device and drops mps
    // "yes". Wrong types or a non-object leave the defaults, with device "CPU". The 5 still
    // becomes a package that is not installed, so case six is not ready.
    const Case cases[] = {
        {R"({"version":"3.9.18","torch":"2.1.0","device":"CPU","cuda":false,"mps":false,"packages":[]})",
         "3.9.18|2.1.0|CPU|0|0|0|0|1"},
        {R"({"version":"3.12.3","torch":"2.1.0","device":"","cuda":true,"mps":"yes","packages":[]})",
         "3.12.3|2.1.0||1|0|0|1|1"},
        {R"({"version":3.12,"torch":null,"device":7,"packages":{}})", "||CPU|0|0|0|0|0"},
        {R"([1,2,3])", "||CPU|0|0|0|0|0"},
        {R"("text")", "||CPU|0|0|0|0|0"},
        {R"({"version":"3.1","torch":"2","packages":[{"name":"a","installed":true},5]})", "3.1|2|CPU|0|0|2|0|0"},
    };
    for (const auto& c : cases) {
        PythonEnv env;
        read_probe_answer(nlohmann::json::parse(c.answer), env);
        const std::string got =
            fmt::format("{}|{}|{}|{:d}|{:d}|{}|{:d}|{:d}", env.python_version, env.torch_version, env.compute_device,
                        env.has_cuda, env.has_mps, env.packages.size(), env.is_version_supported, env.is_ready);
        EXPECT_EQ(got, c.expected) << c.answer;
    }
    PythonEnv env;
    // Inside a package, a non-string name becomes "", a non-boolean installed false and a
    // non-string version null, while a string display_name is kept.
    read_probe_answer(
        nlohmann::json::parse(R"({"packages":[{"name":1,"display_name":"D","installed":"yes","version":2}]})"), env);
    EXPECT_EQ(serialize_packages(env.packages).dump(),
              R"([{"name":"","display_name":"D","installed":false,"version":null}])");
}

// The cases pass 3.10 to 3.13 by their first four characters, so "3.100" passes. "3.1" is too
// short, and " 3.12" fails on its leading blank.
TEST(ProbeAnswer, SupportedVersionsLookAtTheFirstFourCharacters) {
    for (const char* yes : {"3.10.0", "3.11", "3.12.3", "3.13.1rc1", "3.100"})
        EXPECT_TRUE(is_supported_python(yes)) << yes;
    for (const char* no : {"3.9.18", "3.1", "", "3.14.0", "2.7.18", " 3.12"})
        EXPECT_FALSE(is_supported_python(no)) << no;
}

TEST_F(PythonTest, VersionSupportChangesNothingElse) {
    for (const char* version : {"3.9.18", "3.12.3"}) {
        const std::string fake = root_ + "/python-" + version;
        // The fake interpreter ignores its arguments and prints one fixed answer, so only the
        // version differs between the two runs.
        write_script(
            fake,
            fmt::format(
                R"(echo '{{"version":"{}","torch":"2.1.0","device":"CPU","cuda":false,"mps":false,"packages":[]}}')",
                version));
        const PythonEnv env = check({fake});
        EXPECT_EQ(env.is_version_supported, std::string(version) == "3.12.3");
        // 3.9.18 is unsupported, yet the interpreter is still ready with the same message form.
        EXPECT_TRUE(env.is_ready);
        EXPECT_EQ(env.status_message, fmt::format("已就绪 (Python {} · CPU · PyTorch 2.1.0)", version));
    }
}

TEST_F(SoftwareTest, FindsUvOnThePathFirst) {
    const std::string home = root_ + "/home";
    // A bare "uv" found through PATH comes first, then the home folders, then the fixed system
    // locations.
    EXPECT_EQ(uv_candidates(home), (std::vector<std::string>{"uv", home + "/.local/bin/uv", home + "/.cargo/bin/uv",
                                                             "/usr/local/bin/uv", "/opt/homebrew/bin/uv"}));
    // The .local uv exits with status 2 and is skipped; the .cargo one answers and is taken, with
    // its full path recorded.
    write_script(home + "/.cargo/bin/uv", "echo 'uv 0.5.1 (cargo)'");
    write_script(home + "/.local/bin/uv", "exit 2");  // answers, but not with success
    ScopedEnv path("PATH", root_ + "/bin");
    PythonEnv env = check_python_env(uv_candidates(home), {});
    EXPECT_TRUE(env.uv_installed);
    EXPECT_EQ(env.uv_version, "uv 0.5.1 (cargo)");
    EXPECT_EQ(env.uv_path, home + "/.cargo/bin/uv");

    // Now PATH has a uv that answers --version with padded text: it wins because it comes first,
    // its version is trimmed and its path stays the bare "uv".
    write_script(root_ + "/bin/uv", "[ \"$1\" = --version ] && echo '  uv 0.6.0  '");
    env = check_python_env(uv_candidates(home), {});
    EXPECT_EQ(env.uv_version, "uv 0.6.0");
    EXPECT_EQ(env.uv_path, "uv");

    // No candidate answers: not installed, version "未安装", empty path.
    env = check_python_env({root_ + "/none"}, {});
    EXPECT_FALSE(env.uv_installed);
    EXPECT_EQ(env.uv_version, "未安装");
    EXPECT_EQ(env.uv_path, "");
}

TEST_F(SoftwareTest, TriesTheConfiguredInterpreterFirstWhenItExists) {
    const std::string ws = root_ + "/ws", repo = ws + "/lerobot_borvane";
    // The configured interpreter only has to exist as a file here; it is never run.
    write_file(root_ + "/mine/python");
    // CONDA_PREFIX is unset so the defaults hold no conda entry.
    ScopedEnv conda("CONDA_PREFIX", std::nullopt);
    const std::vector<std::string> defaults{
        ws + "/.venv-official/bin/python", ws + "/.venv/bin/python", repo + "/.venv/bin/python",
        "/opt/homebrew/bin/python3",       "/usr/bin/python3",       "python3"};
    std::vector<std::string> with_mine{root_ + "/mine/python"};
    with_mine.insert(with_mine.end(), defaults.begin(), defaults.end());
    // The configured path is put in front only when it exists; a missing one, or none, leaves just
    // the defaults, which end with a bare "python3".
    EXPECT_EQ(interpreter_candidates(root_ + "/mine/python", ws, repo), with_mine);
    EXPECT_EQ(interpreter_candidates(root_ + "/missing/python", ws, repo), defaults);
    EXPECT_EQ(interpreter_candidates(std::nullopt, ws, repo), defaults);
}

TEST_F(PythonTest, TheWholeCheckInItsKeyOrder) {
    modules({"torch", "lerobot", "zmq", "scservo_sdk", "cv2"});
    const std::string repo = cloned_repository();
    // The workspace, the repository and the configured interpreter are all given, so no workspace
    // detection decides them.
    Json env = check_software_env(root_, repo, python_);
    EXPECT_EQ(env["is_all_ready"], true);
    std::vector<std::string> keys;
    // The git keys and then the Python keys are collected in the order the record holds them;
    // status_message appears once in each part.
    for (const auto& part : {"git", "python"}) {
        for (const auto& [k, v] : env[part].items()) keys.push_back(k);
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{
                  "git_installed",     "git_version",      "repo_exists",    "repo_path",      "current_branch",
                  "current_commit",    "commit_message",   "is_up_to_date",  "commits_behind", "commits_ahead",
                  "has_local_changes", "remote_url",       "status_message", "uv_installed",   "uv_version",
                  "uv_path",           "python_installed", "python_path",    "python_version", "is_version_supported",
                  "torch_installed",   "torch_version",    "compute_device", "has_cuda",       "has_mps",
                  "packages",          "is_ready",         "status_message"}));
    EXPECT_EQ(env.begin().key(), "git");
    EXPECT_EQ((++env.begin()).key(), "python");

    // A repository without .git is not ready, even with Python ready.
    make_dirs(root_ + "/not_cloned");
    // A folder without .git keeps is_all_ready false even with Python ready.
    env = cmd_check_software_env(root_, root_ + "/not_cloned", python_).value;
    EXPECT_EQ(env["git"]["repo_exists"], false);
    EXPECT_EQ(env["python"]["is_ready"], true);
    EXPECT_EQ(env["is_all_ready"], false);

    // Without git the Python part is still checked, and nothing is ready.
    ScopedEnv path("PATH", root_ + "/nothing");
    // With git hidden, repo_path still echoes the folder asked about and the Python part is still
    // filled in.
    env = cmd_check_software_env(root_, repo, python_).value;
    EXPECT_EQ(env["git"]["git_installed"], false);
    EXPECT_EQ(env["git"]["repo_path"], repo);
    EXPECT_EQ(env["python"]["is_ready"], true);
    EXPECT_EQ(env["is_all_ready"], false);
}

}  // namespace
}  // namespace borvane
