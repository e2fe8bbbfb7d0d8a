#include "pty/session_keeper.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <set>

#include "pty/kill_pty_session.hpp"

namespace borvane {

namespace {

struct KeeperNote {
    char watch;  // 1: watch, 0: release
    pid_t sid;
};

// The program's end of the keeper's socket, or -1.
std::atomic<int> keeper_fd{-1};

// Reads notes until the program's end closes (the program is gone), then
// ends every session still watched.
[[noreturn]] void keep(int fd) {
    std::set<pid_t> watched;
    while (true) {
        KeeperNote note{};
        const ssize_t n = ::recv(fd, &note, sizeof note, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (n != sizeof note) continue;
        if (note.watch) watched.insert(note.sid);
        else watched.erase(note.sid);
    }
    for (pid_t sid : watched) end_session_processes(sid);
    ::_exit(0);
}

void tell(bool watch, pid_t sid) {
    const int fd = keeper_fd.load();
    if (fd < 0 || sid <= 1) return;
    const KeeperNote note{static_cast<char>(watch ? 1 : 0), sid};
    // A keeper that is gone must not bring the program down with it.
    while (::send(fd, &note, sizeof note, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

}  // namespace

void start_session_keeper() {
    int fds[2];
    // Packets keep each note whole; the program's end is closed on exec so
    // no program it starts keeps the keeper waiting.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    if (pid == 0) {
        ::close(fds[0]);
        ::prctl(PR_SET_NAME, "borvane-keeper");
        // Its own process group: a signal to the program's group (Ctrl+C
        // where it was started, a group kill) leaves the keeper to do its work.
        ::setpgid(0, 0);
        for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) ::signal(sig, SIG_IGN);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
        }
        const long limit = ::sysconf(_SC_OPEN_MAX);
        for (long fd = 3; fd < limit && fd < 65536; ++fd)
            if (fd != fds[1]) ::close(static_cast<int>(fd));
        if (::chdir("/") != 0) {
        }
        keep(fds[1]);
    }
    ::close(fds[1]);
    keeper_fd.store(fds[0]);
}

void keeper_watch(pid_t sid) { tell(true, sid); }

void keeper_release(pid_t sid) { tell(false, sid); }

}  // namespace borvane
