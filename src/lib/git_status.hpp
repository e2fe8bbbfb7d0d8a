// git and the algorithm repository's state against its upstream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/reply.hpp"

namespace borvane {

struct GitStatus {
    bool git_installed = false;
    std::string git_version;
    bool repo_exists = false;
    std::string repo_path;
    std::string current_branch;
    std::string current_commit;
    std::string commit_message;
    bool is_up_to_date = false;
    std::uint32_t commits_behind = 0;
    std::uint32_t commits_ahead = 0;
    bool has_local_changes = false;
    std::string remote_url;
    std::string status_message;
};

Json to_json(const GitStatus& git);

// The clone address of the algorithm repository, a build setting.
std::string repository_clone_url();

// Runs `git -C <repo> <args...>`; its trimmed standard output, or nothing when
// git cannot start, fails, or prints only white space.
std::optional<std::string> git_query(const std::string& repo, const std::vector<std::string>& args);

// git's presence, then the repository's state. `repo` is the repository
// folder (bytes as given). Runs git one call after another; never fails.
GitStatus check_git(const std::string& repo);

}  // namespace borvane
