/*
 * Finds where the workspace is and what it holds. The workspace is the first of the current
 * folder, its ancestors and two home-folder paths that contains the repository folder. From it
 * come the repository path, the first interpreter candidate that exists as a file, the checkpoints
 * under outputs, the calibration check and the datasets in the cache root. The serial ports come
 * from the given device roots. to_json turns the result into the record the page reads.
 */
#include "env/detect_workspace_env.hpp"

#include <algorithm>

#include "env/checkpoint_scan.hpp"
#include "env/env_commands.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace borvane {

namespace {

// The folder itself, then each ancestor up to and including "/".
std::vector<std::string> self_and_ancestors(const std::string& dir) {
    // For "/a/b/" the result is "/a/b", "/a", "/": the trailing slash is cut first, and a slash at
    // position 0 gives "/".
    std::vector<std::string> out;
    std::string p = dir;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    for (;;) {
        out.push_back(p);
        const std::size_t slash = p.rfind('/');
        // A relative path stops after its first component, which has no slash; the root stops the
        // walk after being added.
        if (slash == std::string::npos || p == "/") break;
        p = slash == 0 ? "/" : p.substr(0, slash);
        while (p.size() > 1 && p.back() == '/') p.pop_back();
    }
    return out;
}

// The current folder and its ancestors are tried before the two home-folder paths; the first that
// holds the repository folder wins.
std::string find_workspace() {
    std::vector<std::string> candidates;
    if (const auto cwd = current_dir()) candidates = self_and_ancestors(*cwd);
    if (const auto home = env_text("HOME")) {
        candidates.push_back(join_path(*home, "work/borvane"));
        candidates.push_back(join_path(*home, "borvane"));
    }
    for (const auto& c : candidates) {
        if (is_directory(join_path(c, kRepositoryFolder))) return c;
    }
    // With no match the workspace is the current folder, or "." when that cannot be read.
    return current_dir().value_or(".");
}

}  // namespace

std::string dataset_cache_root() {
    // HF_LEROBOT_HOME replaces the default cache root when it is set.
    if (auto root = env_text("HF_LEROBOT_HOME")) return *root;
    return join_path(home_folder(), ".cache/huggingface/lerobot");
}

std::vector<std::string> default_interpreter_candidates(const std::string& workspace, const std::string& repository) {
    std::vector<std::string> out{
        join_path(workspace, ".venv-official/bin/python"),
        join_path(workspace, ".venv/bin/python"),
        join_path(repository, ".venv/bin/python"),
    };
    // The conda interpreter sits between the virtual environments and the system ones, and only
    // while CONDA_PREFIX is set.
    if (const auto conda = env_text("CONDA_PREFIX")) out.push_back(join_path(*conda, "bin/python"));
    out.push_back("/opt/homebrew/bin/python3");
    out.push_back("/usr/bin/python3");
    return out;
}

Json to_json(const WorkspaceEnv& env) {
    Json datasets = Json::array();
    for (const auto& d : env.datasets) datasets.push_back(to_json(d));
    Json j;
    j["workspace_dir"] = env.workspace_dir;
    j["lerobot_dir"] = env.lerobot_dir;
    j["python_path"] = env.python_path;
    j["detected_ports"] = env.detected_ports;
    j["checkpoints"] = env.checkpoints;
    j["calibration_exists"] = env.calibration_exists;
    j["datasets"] = std::move(datasets);
    return j;
}

WorkspaceEnv detect_workspace(const DeviceRoots& roots) {
    WorkspaceEnv env;
    const std::string workspace = find_workspace();
    const std::string repository = join_path(workspace, kRepositoryFolder);
    env.workspace_path = workspace;
    env.repository_path = repository;
    // The raw paths are kept for file access; the lossy UTF-8 copies go into the JSON.
    env.workspace_dir = lossy_utf8(workspace);
    env.lerobot_dir = lossy_utf8(repository);

    // When no candidate exists, the bare "python3" is reported.
    env.python_path = "python3";
    for (const auto& candidate : default_interpreter_candidates(workspace, repository)) {
        if (is_regular_file(candidate)) {
            env.python_path = lossy_utf8(candidate);
            break;
        }
    }

    env.detected_ports = scan_serial_ports(roots);

    const std::string outputs = join_path(workspace, "outputs");
    if (is_directory(outputs)) {
        scan_checkpoints(outputs, 0, env.checkpoints);
        // Sorted and then reversed, so paths come in descending text order: ".../002000/..."
        // before ".../001000/...".
        std::stable_sort(env.checkpoints.begin(), env.checkpoints.end());
        std::reverse(env.checkpoints.begin(), env.checkpoints.end());
    }

    const std::string cache = dataset_cache_root();
    const std::string calibration = join_path(cache, "calibration/teleoperators/so_leader");
    // Calibration counts only when both the left and the right leader files exist.
    env.calibration_exists = is_regular_file(join_path(calibration, "so101_leader_bi_left.json")) &&
                             is_regular_file(join_path(calibration, "so101_leader_bi_right.json"));

    // The cache root is both the root and the starting folder, so each repo_id is relative to the
    // cache itself.
    scan_datasets(cache, cache, 0, env.datasets);
    return env;
}

Reply cmd_detect_workspace_env() { return Reply::success(to_json(detect_workspace())); }

}  // namespace borvane
