// Runs a program to completion: started directly (no shell) with each
// argument apart, the host's environment and current folder, an empty
// standard input, and both output streams captured.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace borvane {

struct ProgramRun {
    bool started = false;
    std::string start_error;  // the system's reason when it could not be started
    bool exited = false;      // ended by exit rather than by a signal
    int exit_code = -1;       // meaningful when `exited`
    bool timed_out = false;   // ran past its time limit and was ended
    std::string out;          // raw bytes of standard output
    std::string err;          // raw bytes of standard error

    bool succeeded() const { return started && exited && exit_code == 0; }
};

struct RunOptions {
    // Zero: wait for as long as the program runs. Otherwise, once the limit
    // has passed, the program's whole process group is killed and the run
    // counts as failed, with `timed_out` set.
    std::chrono::milliseconds time_limit{0};
    // Set (a value) or removed (none) on top of the host's environment.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
};

// A `program` without "/" is looked up on PATH. The program starts a session
// of its own: it has no controlling terminal to prompt on, and it and its
// children form one process group that a time limit ends together.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const RunOptions& options = {});

}  // namespace borvane
