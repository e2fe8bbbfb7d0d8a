#include "pty/session_keeper.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>

namespace borvane {

namespace {

struct KeeperNote {
    char watch;  // 1: watch, 0: release
    pid_t sid;
};

// The program's end of the keeper's socket, or -1.
std::atomic<int> keeper_fd{-1};

// ---- The keeper's side of fork: async-signal-safe calls only ---------------
// The program may have threads when it forks (a lock held by one of them
// stays held in the copy), so nothing here allocates or locks: fixed
// buffers, system calls, hand-written number parsing.

// The program never has more than one session at a time; a few spare places
// cover a stop whose release is still on its way.
constexpr int kMaxWatched = 64;

long parse_number(const char*& p, const char* end) {
    long value = 0;
    bool any = false;
    while (p < end && *p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        any = true;
    }
    return any ? value : -1;
}

// The session id of live process `name` (a /proc entry), or -1.
long session_of(const char* name) {
    char path[64] = "/proc/";
    int len = 6;
    for (const char* c = name; *c && len < 50; ++c) path[len++] = *c;
    for (const char* c = "/stat"; *c; ++c) path[len++] = *c;
    path[len] = '\0';
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) return -1;
    // The command name may hold anything, ')' included: fields follow the last ')'.
    const char* end = buf + n;
    const char* p = end;
    while (p > buf && p[-1] != ')') --p;
    if (p == buf) return -1;
    // " state ppid pgrp session"
    if (end - p < 3) return -1;
    const char state = p[1];
    if (state == 'Z' || state == 'X') return -1;
    p += 3;
    for (int field = 0; field < 2; ++field) {
        if (parse_number(p, end) < 0 || p >= end || *p != ' ') return -1;
        ++p;
    }
    return parse_number(p, end);
}

// Sends the kill signal to every live process of session `sid`; true when
// there was one.
bool kill_members(pid_t sid) {
    struct Dirent64 {
        unsigned long long ino;
        long long off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
    };
    const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    bool found = false;
    alignas(8) char buf[8192];
    while (true) {
        const long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
        if (n <= 0) break;
        for (long off = 0; off < n;) {
            const auto* e = reinterpret_cast<const Dirent64*>(buf + off);
            off += e->reclen;
            const char* p = e->name;
            const char* end = p;
            while (*end) ++end;
            const long pid = parse_number(p, end);
            if (pid <= 1 || p != end) continue;
            if (session_of(e->name) == sid) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
                found = true;
            }
        }
    }
    ::close(dir);
    return found;
}

// As end_session_processes: a member may fork between a scan and the kill,
// and a killed process stays listed until it has finished exiting.
void end_session(pid_t sid) {
    for (int pass = 0; pass < 200 && kill_members(sid); ++pass) {
        const timespec pause{0, pass < 10 ? 0 : 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

// Reads notes until the program's end closes (the program is gone), then
// ends every session still watched.
[[noreturn]] void keep(int fd) {
    pid_t watched[kMaxWatched];
    int count = 0;
    while (true) {
        KeeperNote note{};
        const ssize_t n = ::recv(fd, &note, sizeof note, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (n != sizeof note || note.sid <= 1) continue;
        int at = 0;
        while (at < count && watched[at] != note.sid) ++at;
        if (note.watch && at == count && count < kMaxWatched) watched[count++] = note.sid;
        if (!note.watch && at < count) watched[at] = watched[--count];
    }
    const pid_t own = ::getsid(0);
    for (int i = 0; i < count; ++i)
        if (watched[i] != own) end_session(watched[i]);
    ::_exit(0);
}

[[noreturn]] void run_keeper(int mine, int theirs) {
    // Our end at 3, clear of the standard streams; the program's end (the
    // keeper would wait for itself) and everything else of the program's closed.
    if (mine != 3 && ::dup2(mine, 3) < 0) ::_exit(1);
    if (theirs != 3) ::close(theirs);
    if (mine != 3) ::close(mine);
    const int fd = 3;
    ::prctl(PR_SET_NAME, "borvane-keeper");
    // Its own process group: a signal to the program's group (Ctrl+C where
    // it was started, a group kill) leaves the keeper to do its work.
    ::setpgid(0, 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE})
        ::sigaction(sig, &ignore, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        if (null > 3) ::close(null);
    }
    if (::syscall(SYS_close_range, 4u, UINT_MAX, 0) != 0) {
        const long limit = ::sysconf(_SC_OPEN_MAX);
        for (long other = 4; other < limit; ++other) ::close(static_cast<int>(other));
    }
    if (::chdir("/") != 0) {
        // Only so as not to hold a folder busy; the keeper works anywhere.
    }
    keep(fd);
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
    // No handler of the program may run in the keeper before it has set its own.
    sigset_t all, old;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = ::fork();
    if (pid == 0) run_keeper(fds[1], fds[0]);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return;
    }
    keeper_fd.store(fds[0]);
}

void keeper_watch(pid_t sid) { tell(true, sid); }

void keeper_release(pid_t sid) { tell(false, sid); }

}  // namespace borvane
