// Starting a run's program, as the keeper's child.
#pragma once

#include <sys/types.h>

#include "core/keeper_protocol.hpp"

namespace borvane::keeper {

struct Started {
    pid_t pid = -1;  // the program, when it started
    int stage = 0;   // otherwise where it failed (a Stage) ...
    int err = 0;     // ... and why (an errno value)
};

// Starts `spec` on the terminal `slave` as the leader of a new session and
// process group, with the slave as its controlling terminal and standard
// streams, default signal dispositions, an empty signal mask and no other
// descriptor. It starts in the folder `spec` names, or without one in the folder
// `here` (the program's own current folder; -1: the keeper's). Should the
// keeper die, it gets `on_keeper_death` (the interrupt, or hang-up). A
// program that could not start is already reaped when this returns.
Started start_run(const RunSpec& spec, int slave, int here, int on_keeper_death);

}  // namespace borvane::keeper
