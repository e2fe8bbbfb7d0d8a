// Runs a program to completion: started directly (no shell) with each
// argument apart, the host's environment and current folder, an empty
// standard input, and both output streams captured.
#pragma once

#include <string>
#include <vector>

namespace borvane {

struct ProgramRun {
    bool started = false;
    std::string start_error;  // the system's reason when it could not be started
    bool exited = false;      // ended by exit rather than by a signal
    int exit_code = -1;       // meaningful when `exited`
    std::string out;          // raw bytes of standard output
    std::string err;          // raw bytes of standard error

    bool succeeded() const { return started && exited && exit_code == 0; }
};

// A `program` without "/" is looked up on PATH. Waits with no time limit.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args);

}  // namespace borvane
