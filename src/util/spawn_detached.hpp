// Starts a program found on PATH with the host's standard streams and does
// not wait for it. A background thread reaps it so no zombie is left.
#pragma once

#include <string>
#include <vector>

namespace borvane {

// Whose environment the started program gets.
enum class DetachedEnvironment {
    Child,  // the environment of every child (the host's own settings removed)
    Same,   // this process's whole environment: for starting the program itself again
};

// argv[0] is the program. Returns false with the system's reason in `error`
// when it cannot be started. Only the standard streams are handed on.
bool spawn_detached(const std::vector<std::string>& argv, std::string& error,
                    DetachedEnvironment environment = DetachedEnvironment::Child);

}  // namespace borvane
