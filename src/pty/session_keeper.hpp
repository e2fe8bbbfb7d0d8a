// The session keeper: a small program of its own (src/keeper), carried in
// this binary and started beside the program, that is the parent of every
// terminal run. As the runs' subreaper it keeps everything a run starts below
// itself, however it leaves the run's session (setsid, a double fork); it
// ends what is left of a run when the program asks (a stop, a run's own end)
// and everything once the program is gone, however it went (the kill signal,
// a crash), so nothing of a run outlives the program holding the robot's
// ports. It runs under its own name: a `pkill -f` of the program's name
// leaves it to do that work. The user's interactive shell reaches less
// (keeper::Reach::Session): it ends as a terminal's shell ends, its session
// hung up, and what was detached from it keeps running.
//
// A run's program is reaped by the keeper only when the program says so
// (reap), so until then its id, and with it the ids of its group and
// session, cannot be given to a stranger: the program may signal them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/keeper_protocol.hpp"
#include "util/unique_fd.hpp"

namespace borvane {

// Starts the keeper when none runs (the first start of a run does). A
// keeper that is lost is replaced at once, unless it is
// one of several in a row that died within a second of their start: then
// the next start of a run tries again. False, with the reason in `error`,
// when it could not be started.
bool start_session_keeper(std::string* error = nullptr);

// The running keeper's process id, or -1 (for tests).
pid_t session_keeper_pid();

// A run's program, started by the keeper.
struct KeptRun {
    std::uint64_t run = 0;
    pid_t pid = -1;
};

// Why a run could not start: where its program failed (a keeper::Stage)
// with the system's errno, or else a text of its own.
struct SpawnRefusal {
    int stage = -1;
    int err = 0;
    std::string text;
};

// Starts `spec` on the terminal `slave` through the keeper, reaching as far
// as `reach` says; without a folder in `spec` it starts in the folder `here`
// (-1: none). Nothing, with why in `refusal`, when it could not be started.
std::optional<KeptRun> keeper_spawn(const keeper::RunSpec& spec, keeper::Reach reach, int slave, int here,
                                    SpawnRefusal& refusal);

// The run's exit code once its program has exited; 1 once its keeper was
// lost and the program has had its moment to end (it got the interrupt, or
// the shell hang-up, as the keeper died; then what was left of its session
// was ended, or for the shell hung up).
std::optional<int> keeper_exit_code(std::uint64_t run);

// Waits up to `limit` for the run's program to exit; true when it has.
bool keeper_wait_exit(std::uint64_t run, std::chrono::milliseconds limit);

// A descriptor that becomes readable when the run's program has exited (or
// its keeper was lost).
UniqueFd keeper_exit_event(std::uint64_t run);

// Whether the run's program is still held by its keeper (unreaped): only
// then may its id be signalled.
bool keeper_holds(std::uint64_t run);

// Whether the run's keeper was lost while it held the run: the run ended
// because its helper did.
bool keeper_lost_run(std::uint64_t run);

// Ends every process left of the run, wherever it went, and returns once
// none is alive (for the shell: hangs its session up); false when its
// keeper was lost (the session is then all that can still be found).
bool keeper_end(std::uint64_t run);

// Waits for the run's program to exit, has it reaped and forgets the run;
// its exit code.
int keeper_reap(std::uint64_t run);

// Forgets the run without waiting: it is reaped once it has exited.
void keeper_forget(std::uint64_t run);

}  // namespace borvane
