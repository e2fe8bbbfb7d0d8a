// The environment every program the host starts is given.
#pragma once

#include <string>
#include <vector>

namespace borvane {

// A copy of the host's own environment without the host's own settings (the
// BORVANE_STUDIO_* variables: store credentials, test switches). Whatever the
// terminal, a probe, git or the desktop opener runs must not be able to read
// them.
std::vector<std::string> child_environment();

// `entries` as the NULL-terminated array exec and posix_spawn take; points
// into `entries`, which must outlive it.
std::vector<char*> environment_pointers(std::vector<std::string>& entries);

}  // namespace borvane
