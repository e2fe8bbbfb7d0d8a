// Whether this machine can run the algorithm repository: git and the
// repository's state, uv, the interpreter, PyTorch and the robot packages.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "env/git_status.hpp"
#include "core/reply.hpp"

namespace borvane {

// The SoftwareEnv record. Folders not given come from the workspace
// detection. Runs git, uv and the interpreter one after another, each for at
// most `limit`; never fails.
Json check_software_env(const std::optional<std::string>& workspace_dir, const std::optional<std::string>& lerobot_dir,
                        const std::optional<std::string>& configured_python,
                        std::chrono::milliseconds limit = kCheckProgramLimit);

}  // namespace borvane
