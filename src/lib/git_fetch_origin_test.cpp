#include "lib/git_fetch_origin.hpp"

#include <gtest/gtest.h>

#include "lib/commands.hpp"
#include "lib/software_env.hpp"
#include "tests/support/fixture_tree.hpp"

namespace borvane {
namespace {

using namespace testing;

class FetchTest : public ::testing::Test {
protected:
    TempDir tmp_;
    const std::string root_ = canonical(tmp_.path());
    ScopedEnv home_{"HOME", root_ + "/home"};
    ScopedEnv nosystem_{"GIT_CONFIG_NOSYSTEM", "1"};

    void commit(const std::string& repo, const std::string& subject) {
        write_file(repo + "/" + subject + ".txt", subject);
        git(repo, {"add", "."});
        git(repo, {"commit", "-q", "-m", subject});
    }
};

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
    git(root_, {"init", "-q", repo});
    Reply reply = git_fetch_origin(repo);
    EXPECT_FALSE(reply.ok);
    // git's own words, trailing line break included.
    EXPECT_TRUE(reply.error.starts_with("git fetch 错误: fatal: 'origin' does not appear to be a git repository"))
        << reply.error;
    EXPECT_TRUE(reply.error.ends_with("\n"));

    ScopedEnv path("PATH", root_ + "/nothing");
    reply = git_fetch_origin(repo);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, "执行 git fetch 失败: No such file or directory");
}

TEST_F(FetchTest, AFetchShowsInTheNextCheck) {
    const std::string remote = root_ + "/remote.git";
    git(root_, {"init", "-q", "--bare", remote});
    git(root_, {"clone", "-q", remote, root_ + "/seed"});
    commit(root_ + "/seed", "initial");
    git(root_ + "/seed", {"push", "-q", "origin", "main"});
    const std::string workspace = root_ + "/ws";
    make_dirs(workspace);
    git(workspace, {"clone", "-q", remote, "lerobot_borvane"});
    commit(root_ + "/seed", "second");
    commit(root_ + "/seed", "third");
    git(root_ + "/seed", {"push", "-q", "origin", "main"});

    // No folder given: the detected workspace's repository is fetched.
    ScopedCwd in(workspace);
    const Reply reply = cmd_git_fetch_origin(std::nullopt);
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_TRUE(reply.value.is_null());
    const Json env = check_software_env(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(env["git"]["repo_path"], workspace + "/lerobot_borvane");
    EXPECT_EQ(env["git"]["commits_behind"], 2);
    EXPECT_EQ(env["git"]["status_message"], "发现更新：落后远程 2 个提交");
}

}  // namespace
}  // namespace borvane
