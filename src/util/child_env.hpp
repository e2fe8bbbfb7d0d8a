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

// `strings` (an argument or environment list) as the NULL-terminated array
// exec and posix_spawn take; points into `strings`, which must outlive it.
std::vector<char*> exec_pointers(std::vector<std::string>& strings);

}  // namespace borvane
