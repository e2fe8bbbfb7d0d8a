#include "pty/session_keeper.hpp"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "pty/keeper_start.hpp"
#include "pty/kill_pty_session.hpp"
#include "util/errors.hpp"

namespace borvane {

namespace {

using keeper::Kind;
using keeper::Note;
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
    std::optional<int> code;
    bool lost = false;  // its keeper went, and the program with it
    UniqueFd event;     // an event counter, readable once it has exited
};

// Made on first use (a start may come before main, in a program of tests)
// and never destroyed: the threads that hear keepers may outlive main.
struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::shared_ptr<Keeper> current;
    std::map<std::uint32_t, Note> answers;
    std::map<std::uint64_t, RunState> runs;
    std::uint32_t last_request = 0;
    std::uint64_t last_run = 0;
};

Shared& shared() {
    static Shared* s = new Shared;
    return *s;
}

void signal_event(const RunState& r) {
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(r.event.get(), &one, sizeof one);
    (void)ignored;
}

void listen_to(std::shared_ptr<Keeper> keeper);

// Starts a keeper; the caller holds the shared lock.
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

// The keeper is gone: its runs went with it (their programs get the kill
// signal when it dies); what is left in their sessions is ended as a stop
// would. Then a new keeper takes its place.
void lose(const std::shared_ptr<Keeper>& keeper) {
    Shared& k = shared();
    std::vector<pid_t> sessions;
    bool replace = false;
    {
        std::lock_guard<std::mutex> g(k.lock);
        keeper->lost = true;
        for (auto& [id, r] : k.runs) {
            if (r.keeper != keeper) continue;
            r.lost = true;
            if (!r.code) r.code = 1;
            signal_event(r);
            sessions.push_back(r.pid);
        }
        // A keeper that dies as soon as it starts is not started again and
        // again: after a few such, the next start of a run tries.
        static int quick_losses = 0;
        quick_losses = Clock::now() - keeper->started < std::chrono::seconds(1) ? quick_losses + 1 : 0;
        replace = k.current == keeper && quick_losses <= 3;
        if (k.current == keeper) k.current.reset();
    }
    k.changed.notify_all();
    while (::waitpid(keeper->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    for (pid_t sid : sessions) end_session_processes(sid);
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

// Sends `note` (with `fds`) to `keeper` and waits for its answer; nothing
// when the keeper is lost first.
std::optional<Note> ask(const std::shared_ptr<Keeper>& keeper, Note note, const std::vector<int>& fds = {}) {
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
    k.changed.wait(g, [&] { return keeper->lost || k.answers.count(note.request); });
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

}  // namespace

bool start_session_keeper(std::string* error) {
    Shared& k = shared();
    std::string ignored;
    std::lock_guard<std::mutex> g(k.lock);
    return start_locked(error ? *error : ignored);
}

pid_t session_keeper_pid() {
    Shared& k = shared();
    std::lock_guard<std::mutex> g(k.lock);
    return k.current && !k.current->lost ? k.current->pid : -1;
}

std::optional<KeptRun> keeper_spawn(const keeper::RunSpec& spec, int slave, int here, SpawnRefusal& refusal) {
    Shared& k = shared();
    std::shared_ptr<Keeper> keeper;
    std::uint64_t run = 0;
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
        k.runs[run] = RunState{-1, keeper, std::nullopt, false, std::move(event)};
    }
    // The description travels as a file: an environment may be larger than
    // one packet.
    UniqueFd description(::memfd_create("borvane-run", MFD_CLOEXEC));
    const MaybeError written =
        description ? write_all(description.get(), keeper::encode(spec)) : MaybeError(os_error_text(errno));
    std::optional<Note> answer;
    std::vector<int> fds{slave, description.get()};
    if (here >= 0) fds.push_back(here);
    if (!written) answer = ask(keeper, {Kind::Spawn, 0, run, 0, 0}, fds);
    std::lock_guard<std::mutex> g(k.lock);
    if (answer && answer->kind == Kind::Spawned) {
        k.runs[run].pid = static_cast<pid_t>(answer->value);
        return KeptRun{run, static_cast<pid_t>(answer->value)};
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

std::optional<int> keeper_exit_code(std::uint64_t run) {
    Shared& k = shared();
    std::lock_guard<std::mutex> g(k.lock);
    auto it = k.runs.find(run);
    return it == k.runs.end() ? std::optional<int>(1) : it->second.code;
}

bool keeper_wait_exit(std::uint64_t run, std::chrono::milliseconds limit) {
    Shared& k = shared();
    std::unique_lock<std::mutex> g(k.lock);
    return k.changed.wait_for(g, limit, [&] {
        auto it = k.runs.find(run);
        return it == k.runs.end() || it->second.code.has_value();
    });
}

UniqueFd keeper_exit_event(std::uint64_t run) {
    Shared& k = shared();
    std::lock_guard<std::mutex> g(k.lock);
    auto it = k.runs.find(run);
    if (it == k.runs.end()) return UniqueFd();
    return UniqueFd(::fcntl(it->second.event.get(), F_DUPFD_CLOEXEC, 0));
}

bool keeper_holds(std::uint64_t run) {
    Shared& k = shared();
    std::lock_guard<std::mutex> g(k.lock);
    auto it = k.runs.find(run);
    return it != k.runs.end() && !it->second.lost;
}

bool keeper_end(std::uint64_t run) {
    auto keeper = keeper_of(run);
    return keeper && ask(keeper, {Kind::End, 0, run, 0, 0}).has_value();
}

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
    while (::send(keeper->socket.get(), &note, sizeof note, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

}  // namespace borvane
