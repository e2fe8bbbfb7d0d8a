// A program started on the slave side of a pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/keeper_protocol.hpp"
#include "util/unique_fd.hpp"

namespace borvane {

// What to start: the program (looked up on the PATH the child will have when
// it holds no "/"), its arguments, an optional working folder, the entries
// that replace or extend a copy of the host's own environment, and how far
// the run reaches (see keeper::Reach: everything it starts, or for the
// user's interactive shell only its session).
struct CommandSpec {
    std::string program;
    std::vector<std::string> args;
    std::optional<std::string> cwd;
    std::vector<std::pair<std::string, std::string>> env;
    keeper::Reach reach = keeper::Reach::Everything;
};

// A run's program. The session keeper (see session_keeper.hpp) starts it as
// its own child and holds it unreaped until wait(): until then its process id
// (and with it the ids of its group and session) cannot be given to another
// process, so the stop sequence can still signal them without reaching a
// stranger.
class PtyChild {
public:
    // Starts `spec` on `slave` as the leader of a new session and process
    // group with the slave as its controlling terminal and standard streams,
    // default signal dispositions, an empty signal mask and no other
    // descriptor. Returns nothing with the reason in `error` when the program
    // could not be started (the half-started child is already reaped).
    static std::unique_ptr<PtyChild> spawn(const CommandSpec& spec, int slave, std::string& error);

    PtyChild(std::uint64_t run, pid_t pid);
    // A child not waited for is reaped by the keeper once it has exited.
    ~PtyChild();
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    pid_t pid() const { return pid_; }

    enum class State { Exited, Running, Failed };
    struct Poll {
        State state;
        int exit_code = 0;  // meaningful when Exited
    };
    // Asks once without blocking. Once known the status is kept.
    Poll poll();
    // True once the child has exited (its exit code may still be on its way).
    bool has_exited();
    // Waits up to `limit` for the child to exit, returning as soon as it has.
    bool exited_within(std::chrono::milliseconds limit);
    // A descriptor that becomes readable once the child has exited.
    UniqueFd exit_event() const;
    // Blocks until the child has exited and has it reaped.
    std::optional<int> wait();
    // Hang-up, up to five checks 50 ms apart (each wait ends early once the
    // child has exited), then the kill signal. Leaves the child to be reaped
    // by wait().
    void kill();
    // The kill signal to the child and its whole process group, while the
    // child is unreaped.
    void kill_group();
    // Ends every process the child started that is still alive, wherever it
    // went (its group, its session, or out of both). False when that could
    // not be done (the keeper was lost); the session scan is then all that
    // is left.
    bool end_leftovers();
    // Ends everything of the child at once and reaps it: for a start that
    // failed after the child was already running.
    void abandon();

    // The keeper's number for this run.
    std::uint64_t run() const { return run_; }

private:
    std::uint64_t run_;
    pid_t pid_;
    // Readable the moment the child exits, before the keeper has said so.
    UniqueFd pidfd_;
    std::optional<int> exit_code_;
    bool reaped_ = false;
};

// The exit code of a wait status: the code the program exited with, or 1
// when a signal ended it.
int exit_code_of(int wait_status);

}  // namespace borvane
