// The runs the keeper holds: starting one, following its program's exit,
// ending what is left of it, and letting it go.
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>

#include "pty/keeper_link.hpp"
#include "pty/session_keeper.hpp"
#include "util/errors.hpp"

namespace borvane {

using keeper::Kind;
using keeper::Note;
using namespace keeper_link;

// Registers the run under a new number before the keeper is asked, so an exit note that arrives
// right after the spawn finds its entry. On failure the entry is erased again. The refusal then
// gets text for a local failure or a lost keeper, or else the stage and err values from the
// keeper's answer.
std::optional<KeptRun> keeper_spawn(const keeper::RunSpec& spec, keeper::Reach reach, int slave, int here,
                                    SpawnRefusal& refusal) {
    Shared& k = shared();
    std::shared_ptr<Keeper> keeper;
    std::uint64_t run = 0;
    // Made before taking the lock, so that a failure here leaves the shared table untouched; the
    // run's entry then owns it.
    UniqueFd event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!event) {
        refusal.text = os_error_text(errno);
        return std::nullopt;
    }
    {
        std::lock_guard<std::mutex> g(k.lock);
        std::string why;
        if (!start_locked(why)) {
            refusal.text = "the session keeper is not running: " + why;
            return std::nullopt;
        }
        keeper = k.current;
        run = ++k.last_run;
        // Known before the keeper can say it exited.
        RunState& state = k.runs[run];
        state.keeper = keeper;
        state.reach = reach;
        state.event = std::move(event);
    }
    // The description travels as a file: an environment may be larger than
    // one packet.
    UniqueFd description(::memfd_create("borvane-run", MFD_CLOEXEC));
    // written holds an error text, so the keeper is asked only when the whole description was
    // written.
    const MaybeError written =
        description ? write_all(description.get(), keeper::encode(spec)) : MaybeError(os_error_text(errno));
    std::optional<Note> answer;
    // The keeper receives the terminal's slave end and the description file, in that order, then
    // here when it is not negative.
    std::vector<int> fds{slave, description.get()};
    if (here >= 0) fds.push_back(here);
    if (!written) answer = ask(keeper, {Kind::Spawn, 0, run, static_cast<std::int64_t>(reach), 0}, fds);
    std::lock_guard<std::mutex> g(k.lock);
    if (answer && answer->kind == Kind::Spawned) {
        RunState& state = k.runs[run];
        state.pid = static_cast<pid_t>(answer->value);
        // Pinned now, while the keeper holds it unreaped: should the keeper
        // be lost, this still reaches the program and no stranger.
        state.pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, state.pid, 0)));
        return KeptRun{run, state.pid};
    }
    k.runs.erase(run);
    if (written) {
        refusal.text = *written;
    } else if (!answer) {
        refusal.text = "the session keeper was lost";
    } else {
        refusal.stage = static_cast<int>(answer->value);
        refusal.err = static_cast<int>(answer->detail);
    }
    return std::nullopt;
}

// A run no longer in the table reads as exit code 1. A known run gives its code, or nothing while
// its program still runs.
std::optional<int> keeper_exit_code(std::uint64_t run) {
    Shared& k = shared();
    std::lock_guard<std::mutex> g(k.lock);
    auto it = k.runs.find(run);
    return it == k.runs.end() ? std::optional<int>(1) : it->second.code;
}

// True once the run has a code or has left the table; false when limit passes first.
bool keeper_wait_exit(std::uint64_t run, std::chrono::milliseconds limit) {
    Shared& k = shared();
    std::unique_lock<std::mutex> g(k.lock);
    return k.changed.wait_for(g, limit, [&] {
        auto it = k.runs.find(run);
        return it == k.runs.end() || it->second.code.has_value();
    });
}

// A duplicate of the run's event counter, for the caller to poll and close; empty for an unknown
// run.
UniqueFd keeper_exit_event(std::uint64_t run) {
    Shared& k = shared();
    std::lock_guard<std::mutex> g(k.lock);
    auto it = k.runs.find(run);
    if (it == k.runs.end()) return UniqueFd();
    return UniqueFd(::fcntl(it->second.event.get(), F_DUPFD_CLOEXEC, 0));
}

// Both this and keeper_lost_run are false for an unknown run, so neither is the other's negation.
bool keeper_holds(std::uint64_t run) {
    Shared& k = shared();
    std::lock_guard<std::mutex> g(k.lock);
    auto it = k.runs.find(run);
    return it != k.runs.end() && !it->second.lost;
}

bool keeper_lost_run(std::uint64_t run) {
    Shared& k = shared();
    std::lock_guard<std::mutex> g(k.lock);
    auto it = k.runs.find(run);
    return it != k.runs.end() && it->second.lost;
}

// False when no keeper holds the run, or when it is lost before answering.
bool keeper_end(std::uint64_t run) {
    auto keeper = keeper_of(run);
    return keeper && ask(keeper, {Kind::End, 0, run, 0, 0}).has_value();
}

// The code comes from the keeper's answer; without an answer it is the code already recorded, else
// 1. The entry is erased in every case.
int keeper_reap(std::uint64_t run) {
    Shared& k = shared();
    auto keeper = keeper_of(run);
    std::optional<Note> answer;
    if (keeper) answer = ask(keeper, {Kind::Reap, 0, run, 0, 0});
    std::lock_guard<std::mutex> g(k.lock);
    auto it = k.runs.find(run);
    int code = answer ? static_cast<int>(answer->value) : 1;
    if (!answer && it != k.runs.end() && it->second.code) code = *it->second.code;
    if (it != k.runs.end()) k.runs.erase(it);
    return code;
}

// Erases the entry first, then sends Reap without waiting for the answer. Nothing is sent to a
// keeper already marked lost.
void keeper_forget(std::uint64_t run) {
    Shared& k = shared();
    std::shared_ptr<Keeper> keeper;
    {
        std::lock_guard<std::mutex> g(k.lock);
        auto it = k.runs.find(run);
        if (it == k.runs.end()) return;
        keeper = it->second.keeper;
        k.runs.erase(it);
        if (keeper->lost) return;
    }
    // A keeper lost meanwhile makes the send fail, which is ignored. Its
    // answer has no request to go to and is passed over.
    Note note{Kind::Reap, 0, run, 0, 0};
    // Only EINTR is retried; any other send error is ignored.
    while (::send(keeper->socket.get(), &note, sizeof note, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

}  // namespace borvane
