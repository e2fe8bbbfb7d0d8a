/*
 * Tests git_fetch_origin and its command against sandbox repositories. A folder that is not a
 * clone is refused before git is looked up. A failing git, or one that cannot start, comes back as
 * text. A successful fetch changes what check_software_env then counts as commits behind.
 */
#include "lib/git_fetch_origin.hpp"

#include <gtest/gtest.h>

#include "lib/commands.hpp"
#include "lib/software_env.hpp"
#include "tests/support/git_sandbox.hpp"

namespace borvane {
namespace {

using namespace testing;

using FetchTest = GitSandbox;

TEST_F(FetchTest, RunsNothingWithoutARepository) {
    make_dirs(root_ + "/empty");
    // A git that would leave a trace if it ran.
    write_script(root_ + "/bin/git", "touch " + root_ + "/git-ran");
    // Only the script's folder is on PATH, so if git had been started, the file git-ran would
    // exist afterwards.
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

    // With no git on PATH, starting it fails, and the reply carries the system's error text
    // instead of git's output.
    ScopedEnv path("PATH", root_ + "/nothing");
    reply = git_fetch_origin(repo);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, "执行 git fetch 失败: No such file or directory");
}

TEST_F(FetchTest, AFetchShowsInTheNextCheck) {
    push_commits({"initial"});
    const std::string workspace = root_ + "/ws";
    clone_to(workspace + "/lerobot_borvane");
    // These two commits are pushed after the clone, so fetching leaves the clone two commits
    // behind its upstream.
    push_commits({"second", "third"});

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
