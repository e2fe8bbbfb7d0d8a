/*
 * Fetches from the "origin" remote of a repository folder with git, once the folder is known to
 * hold a .git entry. Each way the run can end becomes a reply: not started, timed out, non-zero
 * exit, or success with no value. The command wrapper fetches the given folder, or the detected
 * workspace's repository when none is given.
 */
#include "env/git_fetch_origin.hpp"

#include <fmt/format.h>

#include "env/env_commands.hpp"
#include "env/git_status.hpp"
#include "env/detect_workspace_env.hpp"
#include "util/paths.hpp"
#include "util/run_program.hpp"
#include "util/text.hpp"

namespace borvane {

Reply git_fetch_origin(const std::string& repo, std::chrono::milliseconds limit) {
    if (!path_exists(join_path(repo, ".git"))) return Reply::failure("代码仓库目录尚未克隆");
    const ProgramRun run = run_program("git", {"-C", repo, "fetch", "origin"}, git_options(limit));
    if (!run.started) return Reply::failure(fmt::format("执行 git fetch 失败: {}", run.start_error));
    // The time-out is checked before the exit status, and the limit is shown in whole seconds
    // after git's error output, so 1500 ms reads as 1.
    if (run.timed_out) {
        return Reply::failure(fmt::format("git fetch 错误: {}{} 秒内未完成，已中止", lossy_utf8(run.err),
                                          std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    }
    if (!run.succeeded()) return Reply::failure(fmt::format("git fetch 错误: {}", lossy_utf8(run.err)));
    return Reply::success();
}

Reply cmd_git_fetch_origin(const OptText& lerobot_dir) {
    if (lerobot_dir) return git_fetch_origin(*lerobot_dir);
    return git_fetch_origin(detect_workspace().repository_path);
}

}  // namespace borvane
