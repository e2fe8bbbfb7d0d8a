// The program's side of its link to the session keeper (see
// session_keeper.hpp), shared by the link itself (session_keeper.cpp: the
// keeper process, its socket, its questions and its loss) and by the runs it
// holds (keeper_runs.cpp). Not for use outside these two.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/keeper_protocol.hpp"
#include "util/unique_fd.hpp"

namespace borvane::keeper_link {

using Clock = std::chrono::steady_clock;

// One keeper process and the program's end of its socket.
struct Keeper {
    UniqueFd socket;
    pid_t pid = -1;
    Clock::time_point started;
    bool lost = false;
};

struct RunState {
    pid_t pid = -1;
    std::shared_ptr<Keeper> keeper;
    keeper::Reach reach = keeper::Reach::Everything;
    std::optional<int> code;
    bool lost = false;  // its keeper went while it held the run
    UniqueFd event;     // an event counter, readable once it has exited
    UniqueFd pidfd;     // the program, pinned while the keeper held it
};

// Made on first use (a start may come before main, in a program of tests)
// and never destroyed: the threads that hear keepers may outlive main.
struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::shared_ptr<Keeper> current;
    std::map<std::uint32_t, keeper::Note> answers;
    std::map<std::uint64_t, RunState> runs;
    std::uint32_t last_request = 0;
    std::uint64_t last_run = 0;
};

Shared& shared();

// Makes the run's event readable.
void signal_event(const RunState& r);

// Starts a keeper unless one runs; the caller holds the shared lock. False,
// with why in `error`, when none could be started.
bool start_locked(std::string& error);

// Sends `note` (with `fds`) to `keeper` and waits for its answer; nothing
// when the keeper is lost first.
std::optional<keeper::Note> ask(const std::shared_ptr<Keeper>& keeper, keeper::Note note,
                                const std::vector<int>& fds = {});

// The keeper that holds `run`, or none.
std::shared_ptr<Keeper> keeper_of(std::uint64_t run);

}  // namespace borvane::keeper_link
