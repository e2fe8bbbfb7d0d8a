/*
 * Reports whether git, the repository and a Python environment are ready, using the folders the
 * page gives or, failing those, the ones detection finds. The git check looks at the repository
 * folder. The Python check tries uv and interpreter candidates drawn from the configured
 * interpreter, the workspace and the repository. Both checks are bounded by limit. is_all_ready
 * requires git installed, the repository present and Python ready.
 */
#include "env/env_commands.hpp"
#include "env/git_status.hpp"
#include "env/python_env.hpp"
#include "env/check_software_env.hpp"
#include "env/detect_workspace_env.hpp"
#include "util/paths.hpp"

namespace borvane {

Json check_software_env(const OptText& workspace_dir, const OptText& lerobot_dir, const OptText& configured_python,
                        std::chrono::milliseconds limit) {
    // The detection runs whole even when both folders are given, as the
    // interface may leave either out.
    const WorkspaceEnv detected = detect_workspace();
    // Any given folder wins, even an empty text. Only an absent one falls back to detection.
    const std::string workspace = workspace_dir.value_or(detected.workspace_path);
    const std::string repository = lerobot_dir.value_or(detected.repository_path);

    const GitStatus git = check_git(repository, limit);
    const PythonEnv python = check_python_env(uv_candidates(home_folder()),
                                              interpreter_candidates(configured_python, workspace, repository), limit);
    Json env;
    env["git"] = to_json(git);
    env["python"] = to_json(python);
    env["is_all_ready"] = git.git_installed && git.repo_exists && python.is_ready;
    return env;
}

Reply cmd_check_software_env(const OptText& workspace_dir, const OptText& lerobot_dir,
                             const OptText& configured_python) {
    return Reply::success(check_software_env(workspace_dir, lerobot_dir, configured_python));
}

}  // namespace borvane
