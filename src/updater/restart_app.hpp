// Restarting the program in place.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace borvane {

struct RestartPlan {
    std::string program;            // the file to start
    std::vector<std::string> args;  // without the program name
};

// What a restart starts: the application image named by APPIMAGE when it is
// set, else the running executable (at its path, so that a file an installer
// put in its place is the one started), with this process's arguments.
RestartPlan restart_plan();

// Calls `stop_terminal`, starts the plan without waiting for it (a
// failure to start is ignored) and ends this process with code 0.
[[noreturn]] void restart_process(const std::function<void()>& stop_terminal);

}  // namespace borvane
