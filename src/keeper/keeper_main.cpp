// The session keeper: a small program of its own that the studio starts
// beside itself (see src/pty/session_keeper.hpp). It starts the terminal's
// runs as its children and, being their subreaper, keeps everything they
// start below it; it ends what is left of a run when asked, and everything
// once the studio's end of the socket closes, however the studio went (the
// kill signal, a crash). A run that reaches only its session (the user's
// shell) is the exception: while it is the only kind the keeper holds, the
// keeper is no subreaper, so what leaves that session goes to the system as
// it would from any terminal, and its end only hangs the session up.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/keeper_protocol.hpp"
#include "keeper/keeper_run.hpp"
#include "keeper/keeper_sweep.hpp"

namespace borvane::keeper {

namespace {

struct Run {
    std::uint64_t id;
    pid_t pid;
    Reach reach = Reach::Everything;
    bool exited = false;
    int code = 0;
    std::vector<std::uint32_t> reap_requests;  // Reaps asked before it exited
};

std::vector<Run> runs;

void say(const Note& note) {
    while (::send(kSocketFd, &note, sizeof note, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

std::set<pid_t> leaders() {
    std::set<pid_t> out;
    for (const Run& r : runs) out.insert(r.pid);
    return out;
}

Run* find(std::uint64_t id) {
    for (Run& r : runs)
        if (r.id == id) return &r;
    return nullptr;
}

// The programs of the runs that reach only their session: their trees are
// never ended, only hung up.
std::set<pid_t> session_runs() {
    std::set<pid_t> out;
    for (const Run& r : runs)
        if (r.reach == Reach::Session) out.insert(r.pid);
    return out;
}

// The keeper is the subreaper of what the runs start unless all it holds
// (and the run about to start, `next`) reach only their session. Orphans
// find their reaper when they are orphaned, so a shell's detached work that
// is orphaned while this is off goes to the system and never comes back.
void choose_reaper(std::optional<Reach> next = std::nullopt) {
    bool everything = next == Reach::Everything;
    for (const Run& r : runs) everything = everything || r.reach == Reach::Everything;
    if (!next && runs.empty()) everything = true;
    ::prctl(PR_SET_CHILD_SUBREAPER, everything ? 1 : 0);
}

void reap(Run& run, std::uint32_t request) {
    while (::waitpid(run.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    say({Kind::Reaped, request, run.id, run.code, 0});
}

// A run's program has exited: the studio is told; its id stays taken (it is
// not reaped) until the studio says Reap, so the studio may still signal it
// and its group without reaching a stranger.
void look_at_children() {
    for (auto it = runs.begin(); it != runs.end();) {
        Run& run = *it;
        if (!run.exited) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid != 0) {
                run.exited = true;
                run.code = info.si_code == CLD_EXITED ? info.si_status : 1;
                say({Kind::Exited, 0, run.id, run.code, 0});
            }
        }
        if (run.exited && !run.reap_requests.empty()) {
            for (std::uint32_t request : run.reap_requests) reap(run, request);
            it = runs.erase(it);
            choose_reaper();
        } else {
            ++it;
        }
    }
    reap_orphans(leaders());
}

std::string read_description(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size > (64 << 20)) return {};
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

void spawn(const Note& note, const std::vector<int>& fds) {
    RunSpec spec;
    const bool known_reach = note.value == static_cast<std::int64_t>(Reach::Everything) ||
                             note.value == static_cast<std::int64_t>(Reach::Session);
    if (fds.size() < 2 || fds.size() > 3 || !known_reach || !decode(read_description(fds[1]), spec) || find(note.run)) {
        say({Kind::SpawnFailed, note.request, note.run, kExec, EINVAL});
        return;
    }
    const auto reach = static_cast<Reach>(note.value);
    choose_reaper(reach);
    const Started started =
        start_run(spec, fds[0], fds.size() == 3 ? fds[2] : -1, reach == Reach::Session ? SIGHUP : SIGINT);
    if (started.pid < 0) {
        choose_reaper();
        say({Kind::SpawnFailed, note.request, note.run, started.stage, started.err});
        return;
    }
    runs.push_back({note.run, started.pid, reach});
    say({Kind::Spawned, note.request, note.run, started.pid, 0});
}

void end(const Note& note) {
    if (const Run* run = find(note.run)) {
        if (run->reach == Reach::Session) {
            // Its id is still held (unreaped), and with it the session's.
            hang_up_session(run->pid);
        } else {
            std::set<pid_t> others;
            for (const Run& r : runs)
                if (r.id != run->id) others.insert(r.pid);
            end_descendants(others, leaders());
        }
    }
    // An unknown run was reaped already: whatever is below the keeper now
    // belongs to a later run.
    say({Kind::Ended, note.request, note.run, 0, 0});
}

// One note from the studio; false once its end has closed.
bool hear() {
    Note note{};
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))];
    iovec iov{&note, sizeof note};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(kSocketFd, &msg, MSG_CMSG_CLOEXEC);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) return false;
    std::vector<int> fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const int* data = reinterpret_cast<const int*>(CMSG_DATA(c));
        fds.insert(fds.end(), data, data + count);
    }
    if (static_cast<std::size_t>(n) == sizeof note) {
        switch (note.kind) {
            case Kind::Spawn:
                spawn(note, fds);
                break;
            case Kind::End:
                end(note);
                break;
            case Kind::Reap:
                if (Run* run = find(note.run)) {
                    run->reap_requests.push_back(note.request);
                    look_at_children();
                } else {
                    say({Kind::Reaped, note.request, note.run, 1, 0});
                }
                break;
            default:
                break;
        }
    }
    for (int fd : fds) ::close(fd);
    return true;
}

}  // namespace

int main_loop() {
    // The image it was started from (and anything else passed by mistake):
    // the keeper holds its socket and its standard streams only.
    ::close_range(kSocketFd + 1, ~0U, 0);
    ::prctl(PR_SET_NAME, kName);
    // Orphans of the runs come to the keeper, not to init: nothing a run
    // starts gets out of reach.
    choose_reaper();
    // A signal to the studio (Ctrl+C where it was started, a plain kill, the
    // end of the desktop session) must leave the keeper to do its work.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGUSR1, SIGUSR2})
        ::sigaction(sig, &ignore, nullptr);
    sigset_t child;
    ::sigemptyset(&child);
    ::sigaddset(&child, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &child, nullptr);
    const int children = ::signalfd(-1, &child, SFD_CLOEXEC | SFD_NONBLOCK);
    if (children < 0) return 1;
    if (::chdir("/") != 0) {
        // Only so as not to hold a folder busy; the keeper works anywhere.
    }

    say({Kind::Hello, 0, 0, ::getpid(), 0});
    while (true) {
        pollfd fds[2] = {{kSocketFd, POLLIN, 0}, {children, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents) {
            signalfd_siginfo info;
            while (::read(children, &info, sizeof info) > 0) {
            }
            look_at_children();
        }
        if (fds[0].revents && !hear()) break;
    }
    // The studio is gone: nothing of its runs may go on without it, but for
    // what the user's shell detached; the shell's session gets hang-up, as
    // from a terminal that closed.
    const std::set<pid_t> shells = session_runs();
    end_descendants(shells, {});
    for (const pid_t shell : shells) hang_up_session(shell);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return 0;
}

}  // namespace borvane::keeper

int main() { return borvane::keeper::main_loop(); }
