/*
 * Reports whether git is installed and, for a repository folder, its branch, commit, remote, local
 * changes and distance from its upstream. Every git run goes through git_options, which sets the
 * time limit and the prompt-suppressing environment. check_git runs `git --version` first, then
 * checks for .git, then makes a series of git_query calls. When git or the repository is missing
 * it stops early with shared fallback fields. to_json turns the result into a record with fixed
 * keys.
 */
#include "env/git_status.hpp"

#include <fmt/format.h>

#include "util/paths.hpp"
#include "util/run_program.hpp"
#include "util/text.hpp"

namespace borvane {

namespace {

ProgramRun git_in(const std::string& repo, std::vector<std::string> args, std::chrono::milliseconds limit) {
    // -C goes first so that git works in `repo` whatever the current folder is.
    args.insert(args.begin(), {"-C", repo});
    return run_program("git", args, git_options(limit));
}

// A rev-list count, read whatever git's exit status was.
std::optional<std::uint32_t> count(const std::string& repo, const char* range, std::chrono::milliseconds limit) {
    const ProgramRun run = git_in(repo, {"rev-list", "--count", range}, limit);
    if (!run.started) return std::nullopt;
    // The output is trimmed first, so "2\n" parses as 2.
    return parse_u32(trim_white(lossy_utf8(run.out)));
}

// The fields every repository that cannot be looked into shares.
void nothing_to_look_at(GitStatus& git, const char* message) {
    git.repo_exists = false;
    git.is_up_to_date = false;
    // Even without a repository, the record names the address to clone from.
    git.remote_url = repository_clone_url();
    git.status_message = message;
}

}  // namespace

std::string repository_clone_url() { return STUDIO_REPOSITORY_CLONE_URL; }

Json to_json(const GitStatus& git) {
    Json j;
    j["git_installed"] = git.git_installed;
    j["git_version"] = git.git_version;
    j["repo_exists"] = git.repo_exists;
    j["repo_path"] = git.repo_path;
    j["current_branch"] = git.current_branch;
    j["current_commit"] = git.current_commit;
    j["commit_message"] = git.commit_message;
    j["is_up_to_date"] = git.is_up_to_date;
    j["commits_behind"] = git.commits_behind;
    j["commits_ahead"] = git.commits_ahead;
    j["has_local_changes"] = git.has_local_changes;
    j["remote_url"] = git.remote_url;
    j["status_message"] = git.status_message;
    return j;
}

RunOptions git_options(std::chrono::milliseconds limit) {
    RunOptions options;
    options.time_limit = limit;
    // git asks neither on a terminal nor through an askpass program (an empty
    // GIT_ASKPASS also keeps it from SSH_ASKPASS); ssh, which has no terminal
    // in the program's own session, must not fall back on an askpass window.
    options.env = {{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_ASKPASS", ""}, {"SSH_ASKPASS_REQUIRE", "never"}};
    return options;
}

std::optional<std::string> git_query(const std::string& repo, const std::vector<std::string>& args,
                                     std::chrono::milliseconds limit) {
    const ProgramRun run = git_in(repo, args, limit);
    if (!run.succeeded()) return std::nullopt;
    std::string text(trim_white(lossy_utf8(run.out)));
    if (text.empty()) return std::nullopt;
    return text;
}

GitStatus check_git(const std::string& repo, std::chrono::milliseconds limit) {
    GitStatus git;
    git.repo_path = lossy_utf8(repo);

    const ProgramRun version = run_program("git", {"--version"}, git_options(limit));
    if (!version.succeeded()) {
        git.git_version = "未检测到 Git 命令行工具";
        nothing_to_look_at(git, "系统未安装 Git，请先安装 Git 命令行工具");
        return git;
    }
    git.git_installed = true;
    git.git_version = trim_white(lossy_utf8(version.out));

    if (!path_exists(join_path(repo, ".git"))) {
        nothing_to_look_at(git, "尚未克隆官方算法代码仓库 (lerobot_borvane)");
        return git;
    }
    git.repo_exists = true;

    // A detached HEAD makes `--show-current` print nothing, which git_query turns into no value,
    // so the branch reads "main".
    git.current_branch = git_query(repo, {"branch", "--show-current"}, limit).value_or("main");
    git.current_commit = git_query(repo, {"rev-parse", "--short", "HEAD"}, limit).value_or("");
    git.commit_message = git_query(repo, {"log", "-1", "--pretty=%s"}, limit).value_or("");
    git.remote_url = git_query(repo, {"remote", "get-url", "origin"}, limit).value_or(repository_clone_url());
    const ProgramRun status = git_in(repo, {"status", "--porcelain"}, limit);
    // Only whether status printed anything counts; its exit status is not looked at, so a single
    // untracked file already counts as a local change.
    git.has_local_changes = status.started && !status.out.empty();
    // @{u} resolves only when the branch has an upstream. Without one, the repository is reported
    // up to date with both counts left at 0.
    const bool has_upstream = git_query(repo, {"rev-parse", "--abbrev-ref", "@{u}"}).has_value();

    if (!has_upstream) {
        git.is_up_to_date = true;
        git.status_message = git.current_commit.empty() ? std::string("代码仓库已就绪")
                                                        : fmt::format("已是最新版本 ({})", git.current_commit);
        return git;
    }

    // HEAD..@{u} counts upstream commits missing locally, and @{u}..HEAD counts the reverse.
    // Example: with behind 2 and ahead 1 the first branch runs, and the repository is not up to
    // date with both counts kept. With behind 0 and ahead 1 it is up to date and ahead.
    const std::optional<std::uint32_t> behind = count(repo, "HEAD..@{u}", limit);
    const std::uint32_t ahead = count(repo, "@{u}..HEAD", limit).value_or(0);
    if (behind && *behind > 0) {
        git.is_up_to_date = false;
        git.commits_behind = *behind;
        git.commits_ahead = ahead;
        git.status_message = fmt::format("发现更新：落后远程 {} 个提交", *behind);
    } else if (ahead > 0) {
        git.is_up_to_date = true;
        git.commits_ahead = ahead;
        git.status_message = fmt::format("本地领先远程 {} 个提交 ({})", ahead, git.current_commit);
    } else {
        git.is_up_to_date = true;
        git.status_message = fmt::format("已是最新版本 (commit {})", git.current_commit);
    }
    return git;
}

}  // namespace borvane
