// git and the algorithm repository's state against its upstream.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/reply.hpp"
#include "util/run_program.hpp"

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

// How long one run of a program of the checks may take before it is ended.
inline constexpr std::chrono::milliseconds kCheckProgramLimit{std::chrono::seconds(60)};

// How every git run is started: ended after `limit`, and never waiting for
// someone to type a user name, password or passphrase: the checks run in the
// background, so a remote that asks for credentials fails instead.
RunOptions git_options(std::chrono::milliseconds limit);

// Runs `git -C <repo> <args...>`; its trimmed standard output, or nothing when
// git cannot start, fails, prints only white space or runs past `limit`.
std::optional<std::string> git_query(const std::string& repo, const std::vector<std::string>& args,
                                     std::chrono::milliseconds limit = kCheckProgramLimit);

// git's presence, then the repository's state. `repo` is the repository
// folder (bytes as given). Runs git one call after another, each for at most
// `limit`; never fails.
GitStatus check_git(const std::string& repo, std::chrono::milliseconds limit = kCheckProgramLimit);

}  // namespace borvane
