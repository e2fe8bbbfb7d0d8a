// What every program run in the terminal gets besides its command line.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace borvane {

// The working folder: `cwd` when it names an existing directory (following
// symbolic links), else none and the child starts in the host's own folder.
std::optional<std::string> session_working_folder(const std::optional<std::string>& cwd);

// The entries set over the host's environment, in the order they are set:
// terminal type and colours, unbuffered Python, the robot scripts' terminal
// switches, a PATH that also finds Homebrew and ~/.local/bin tools, and a
// PYTHONPATH that finds the algorithm repository's sources under `cwd`.
std::vector<std::pair<std::string, std::string>> session_environment(const std::optional<std::string>& cwd);

}  // namespace borvane
