/*
 * Tracks one run's program through the session keeper by its run number, with a pidfd opened at
 * construction as an earlier sign of exit. poll keeps the keeper's exit code once known;
 * has_exited adds a non-blocking pidfd check, and exited_within waits on the pidfd, or on the
 * keeper when there is none. wait reaps through the keeper once and sets reaped_, which then stops
 * kill_group, end_leftovers and the destructor from reaching the keeper.
 */
#include "pty/pty_child.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <sys/wait.h>

#include "pty/session_keeper.hpp"

namespace borvane {

// exit(3) yields 3; any status that is not a normal exit yields 1.
int exit_code_of(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 1; }

PtyChild::PtyChild(std::uint64_t run, pid_t pid)
    : run_(run), pid_(pid), pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}

PtyChild::~PtyChild() {
    if (!reaped_) keeper_forget(run_);
}

PtyChild::Poll PtyChild::poll() {
    if (!exit_code_) exit_code_ = keeper_exit_code(run_);
    if (exit_code_) return {State::Exited, *exit_code_};
    return {State::Running};
}

bool PtyChild::has_exited() {
    if (poll().state == State::Exited) return true;
    struct pollfd p {
        pidfd_.get(), POLLIN, 0
    };
    return pidfd_ && ::poll(&p, 1, 0) == 1;
}

bool PtyChild::exited_within(std::chrono::milliseconds limit) {
    if (has_exited()) return true;
    if (pidfd_) {
        struct pollfd p {
            pidfd_.get(), POLLIN, 0
        };
        ::poll(&p, 1, static_cast<int>(limit.count()));
    } else {
        keeper_wait_exit(run_, limit);
    }
    return has_exited();
}

UniqueFd PtyChild::exit_event() const { return keeper_exit_event(run_); }

std::optional<int> PtyChild::wait() {
    if (!reaped_) {
        exit_code_ = keeper_reap(run_);
        reaped_ = true;
    }
    return exit_code_;
}

void PtyChild::kill() {
    if (has_exited() || !keeper_holds(run_)) return;
    ::kill(pid_, SIGHUP);
    // Check 0 only looks; checks 1 to 4 each wait up to 50 ms, so SIGKILL follows at most about
    // 200 ms after the hang-up.
    for (int check = 0; check < 5; ++check) {
        if (check == 0 ? has_exited() : exited_within(std::chrono::milliseconds(50))) return;
    }
    ::kill(pid_, SIGKILL);
}

void PtyChild::kill_group() {
    // A program the keeper lost has been reaped by someone else: its id is
    // free for anyone.
    if (reaped_ || pid_ <= 1 || !keeper_holds(run_)) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
}

bool PtyChild::end_leftovers() { return !reaped_ && keeper_end(run_); }

void PtyChild::abandon() {
    kill_group();
    end_leftovers();
    wait();
}

}  // namespace borvane
