// The link to the keeper process: starting it, hearing it, asking it, and
// what happens to its runs when it is lost.
#include "pty/session_keeper.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "pty/keeper_link.hpp"
#include "pty/keeper_start.hpp"
#include "pty/kill_pty_session.hpp"

namespace borvane {

namespace keeper_link {

using keeper::Kind;
using keeper::Note;
using keeper::Reach;

Shared& shared() {
    static Shared* s = new Shared;
    return *s;
}

void signal_event(const RunState& r) {
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(r.event.get(), &one, sizeof one);
    (void)ignored;
}

namespace {

// How long the program waits for any answer of the keeper.
constexpr std::chrono::seconds kAnswerLimit{15};

void listen_to(std::shared_ptr<Keeper> keeper);

// True once the process of `pidfd` has ended, waiting up to `limit`.
bool ended_within(int pidfd, std::chrono::milliseconds limit) {
    pollfd p{pidfd, POLLIN, 0};
    while (true) {
        const int ready = ::poll(&p, 1, static_cast<int>(limit.count()));
        if (ready < 0 && errno == EINTR) continue;
        return ready != 0;
    }
}

// A run whose keeper was lost: its program heard of it the moment the keeper
// died (the interrupt; the shell, hang-up). It has the moment a stop gives
// (four checks 30 ms apart, then hang-up and five checks 50 ms apart) before
// it is killed, and what is left of its session with it. Through its pinned
// descriptor only: its id is no longer held by anyone of ours. A shell's
// session only gets hang-up, as from a terminal that closed.
void end_lost_run(pid_t sid, Reach reach, const UniqueFd& pidfd) {
    using std::chrono::milliseconds;
    if (reach == Reach::Session) return hang_up_session_processes(sid);
    if (pidfd && !ended_within(pidfd.get(), milliseconds(120))) {
        ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGHUP, nullptr, 0);
        if (!ended_within(pidfd.get(), milliseconds(250)))
            ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0);
    }
    end_session_processes(sid);
}

// The keeper is gone: its runs lose their keeper at once (their ids may be
// taken by strangers from now on), get their moment to end, and only then
// are reported ended (exit code 1), so output they write meanwhile is still
// theirs. Then a new keeper takes its place.
void lose(const std::shared_ptr<Keeper>& keeper) {
    Shared& k = shared();
    struct Lost {
        std::uint64_t run;
        pid_t pid;
        Reach reach;
        UniqueFd pidfd;
    };
    std::vector<Lost> lost;
    bool replace = false;
    {
        std::lock_guard<std::mutex> g(k.lock);
        keeper->lost = true;
        for (auto& [id, r] : k.runs) {
            if (r.keeper != keeper) continue;
            r.lost = true;
            const int pidfd = r.pidfd ? ::fcntl(r.pidfd.get(), F_DUPFD_CLOEXEC, 0) : -1;
            lost.push_back({id, r.pid, r.reach, UniqueFd(pidfd)});
        }
        // A keeper that dies as soon as it starts is not started again and
        // again: after a few such, the next start of a run tries.
        static int quick_losses = 0;
        quick_losses = Clock::now() - keeper->started < std::chrono::seconds(1) ? quick_losses + 1 : 0;
        replace = k.current == keeper && quick_losses <= 3;
        if (k.current == keeper) k.current.reset();
    }
    // Questions waiting for this keeper give up.
    k.changed.notify_all();
    while (::waitpid(keeper->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    for (const Lost& l : lost)
        if (l.pid > 1) end_lost_run(l.pid, l.reach, l.pidfd);
    {
        std::lock_guard<std::mutex> g(k.lock);
        for (const Lost& l : lost) {
            auto it = k.runs.find(l.run);
            if (it == k.runs.end() || it->second.code) continue;
            it->second.code = 1;
            signal_event(it->second);
        }
    }
    k.changed.notify_all();
    if (replace) start_session_keeper();
}

void listen_to(std::shared_ptr<Keeper> keeper) {
    Shared& k = shared();
    Note note{};
    while (read_keeper_note(keeper->socket.get(), note)) {
        {
            std::lock_guard<std::mutex> g(k.lock);
            if (note.kind == Kind::Exited) {
                if (auto it = k.runs.find(note.run); it != k.runs.end() && !it->second.code) {
                    it->second.code = static_cast<int>(note.value);
                    signal_event(it->second);
                }
            } else if (note.request != 0) {
                k.answers[note.request] = note;
            }
        }
        k.changed.notify_all();
    }
    lose(keeper);
}

}  // namespace

bool start_locked(std::string& error) {
    Shared& k = shared();
    if (k.current && !k.current->lost) return true;
    auto started = start_keeper_process(error);
    if (!started) return false;
    const pid_t pid = started->pid;
    auto keeper = std::make_shared<Keeper>();
    keeper->socket = std::move(started->socket);
    keeper->pid = pid;
    keeper->started = Clock::now();
    try {
        std::thread(listen_to, keeper).detach();
    } catch (const std::system_error&) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        error = "no thread to hear the keeper";
        return false;
    }
    k.current = std::move(keeper);
    return true;
}

std::optional<Note> ask(const std::shared_ptr<Keeper>& keeper, Note note, const std::vector<int>& fds) {
    Shared& k = shared();
    {
        std::lock_guard<std::mutex> g(k.lock);
        if (keeper->lost) return std::nullopt;
        note.request = ++k.last_request == 0 ? ++k.last_request : k.last_request;
    }
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))] = {};
    iovec iov{&note, sizeof note};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (!fds.empty()) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
        std::memcpy(CMSG_DATA(c), fds.data(), fds.size() * sizeof(int));
    }
    // Not under the lock: the keeper may be busy ending a run, and its
    // answers must still be heard meanwhile.
    ssize_t sent;
    do {
        sent = ::sendmsg(keeper->socket.get(), &msg, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    std::unique_lock<std::mutex> g(k.lock);
    if (sent < 0) return std::nullopt;
    auto answered = [&] { return keeper->lost || k.answers.count(note.request); };
    // The keeper bounds its own work (5 s for processes that do not die at
    // once), but a keeper that is frozen (stopped, starved) or waits for a
    // program stuck in the kernel (a serial device that hangs) would hold
    // the terminal, and with it the window's close, for ever: past the
    // limit it is given up as lost, which ends its runs as a lost keeper's.
    if (!k.changed.wait_for(g, kAnswerLimit, answered)) {
        ::kill(keeper->pid, SIGKILL);  // still ours: only lose() reaps it
        k.changed.wait(g, answered);
    }
    auto it = k.answers.find(note.request);
    if (it == k.answers.end()) return std::nullopt;
    Note answer = it->second;
    k.answers.erase(it);
    return answer;
}

std::shared_ptr<Keeper> keeper_of(std::uint64_t run) {
    Shared& k = shared();
    std::lock_guard<std::mutex> g(k.lock);
    auto it = k.runs.find(run);
    return it == k.runs.end() ? nullptr : it->second.keeper;
}

}  // namespace keeper_link

bool start_session_keeper(std::string* error) {
    auto& k = keeper_link::shared();
    std::string ignored;
    std::lock_guard<std::mutex> g(k.lock);
    return keeper_link::start_locked(error ? *error : ignored);
}

pid_t session_keeper_pid() {
    auto& k = keeper_link::shared();
    std::lock_guard<std::mutex> g(k.lock);
    return k.current && !k.current->lost ? k.current->pid : -1;
}

}  // namespace borvane
