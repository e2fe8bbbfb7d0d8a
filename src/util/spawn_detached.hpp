// Starts a program found on PATH with the host's standard streams and does
// not wait for it. A background thread reaps it so no zombie is left.
#pragma once

#include <string>
#include <vector>

namespace borvane {

// argv[0] is the program. Returns false with the system's reason in `error`
// when it cannot be started.
bool spawn_detached(const std::vector<std::string>& argv, std::string& error);

}  // namespace borvane
