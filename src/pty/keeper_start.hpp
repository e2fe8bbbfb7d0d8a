// Starting the session keeper's process (see session_keeper.hpp): its image,
// carried in this binary, is run from a memory file (or, where the kernel
// refuses to run one, from a private file of the program's own) under the
// keeper's own name, with nothing of the program but its socket.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "core/keeper_protocol.hpp"
#include "util/unique_fd.hpp"

namespace borvane {

struct StartedKeeper {
    UniqueFd socket;  // the program's end
    pid_t pid = -1;
};

// Starts a keeper and waits for it to say it is ready. Nothing, with the
// reason in `error`, when it could not be started.
std::optional<StartedKeeper> start_keeper_process(std::string& error);

// Reads one whole note from a keeper's socket; false at its end.
bool read_keeper_note(int fd, keeper::Note& note);

}  // namespace borvane
