#include "pty/pty_child.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace borvane {

int exit_code_of(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 1; }

void PtyChild::remember(int status) {
    exit_code_ = exit_code_of(status);
    reaped_ = true;
}

PtyChild::Poll PtyChild::poll() {
    if (exit_code_) return {State::Exited, *exit_code_};
    siginfo_t info{};
    int r;
    do {
        r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    if (r != 0) return {State::Failed};
    if (info.si_pid == 0) return {State::Running};
    exit_code_ = info.si_code == CLD_EXITED ? info.si_status : 1;
    return {State::Exited, *exit_code_};
}

bool PtyChild::has_exited() { return poll().state == State::Exited; }

bool PtyChild::exited_within(std::chrono::milliseconds limit) {
    if (has_exited()) return true;
    if (!pidfd_) pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    if (pidfd_) {
        struct pollfd p {
            pidfd_.get(), POLLIN, 0
        };
        ::poll(&p, 1, static_cast<int>(limit.count()));
    } else {
        std::this_thread::sleep_for(limit);
    }
    return has_exited();
}

std::optional<int> PtyChild::wait() {
    if (!reaped_) {
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &status, 0);
        } while (r < 0 && errno == EINTR);
        if (r < 0) return std::nullopt;
        remember(status);
    }
    return exit_code_;
}

void PtyChild::kill() {
    if (has_exited()) return;
    ::kill(pid_, SIGHUP);
    for (int check = 0; check < 5; ++check) {
        if (check == 0 ? has_exited() : exited_within(std::chrono::milliseconds(50))) return;
    }
    ::kill(pid_, SIGKILL);
}

void PtyChild::abandon() {
    if (!reaped_ && pid_ > 1) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
    }
    wait();
}

}  // namespace borvane
