#include "keeper/keeper_sweep.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "core/proc_stat.hpp"

namespace borvane::keeper {

namespace {

struct Proc {
    pid_t ppid;
    char state;
    pid_t session;
};

// The parent, state and session of process `pid`, from its /proc entry.
std::optional<Proc> read_proc(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const auto st = read_proc_stat(AT_FDCWD, path);
    if (!st) return std::nullopt;
    return Proc{static_cast<pid_t>(st->ppid), st->state, static_cast<pid_t>(st->session)};
}

std::map<pid_t, Proc> all_processes() {
    std::map<pid_t, Proc> out;
    DIR* dir = ::opendir("/proc");
    if (!dir) return out;
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        if (auto p = read_proc(static_cast<pid_t>(pid))) out.emplace(static_cast<pid_t>(pid), *p);
    }
    ::closedir(dir);
    return out;
}

bool ended(char state) { return state == 'Z' || state == 'X'; }

// Every process below `root` (not `root` itself), leaving out the trees of `spared`.
std::set<pid_t> below(pid_t root, const std::map<pid_t, Proc>& procs, const std::set<pid_t>& spared) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& [pid, p] : procs) children.emplace(p.ppid, pid);
    std::set<pid_t> out;
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        const pid_t at = todo.back();
        todo.pop_back();
        auto [first, last] = children.equal_range(at);
        for (auto it = first; it != last; ++it) {
            if (spared.count(it->second) || !out.insert(it->second).second) continue;
            todo.push_back(it->second);
        }
    }
    return out;
}

// Signals `pid` only if it is still the process that was found: its id may
// have been freed and given to a stranger since the scan. The descriptor
// pins the process; what /proc says of it, read after, must still hold.
template <typename Still>
void signal_if(pid_t pid, std::initializer_list<int> signals, Still still) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0 && errno != ENOSYS) return;
    const auto now = read_proc(pid);
    if (now && still(*now)) {
        for (const int sig : signals) {
            if (fd >= 0) ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0);
            else ::kill(pid, sig);
        }
    }
    if (fd >= 0) ::close(fd);
}

// Kills `pid` if it is still below the keeper: its parent must be ours.
void kill_if_ours(pid_t pid, const std::set<pid_t>& ours) {
    signal_if(pid, {SIGKILL}, [&](const Proc& p) { return p.ppid == ::getpid() || ours.count(p.ppid); });
}

}  // namespace

void hang_up_session(pid_t sid) {
    if (sid <= 1) return;
    for (const auto& [pid, p] : all_processes()) {
        if (p.session != sid || ended(p.state)) continue;
        signal_if(pid, {SIGHUP, SIGCONT}, [sid](const Proc& now) { return now.session == sid; });
    }
}

void reap_orphans(const std::set<pid_t>& leaders) {
    // Mostly there is none, or only orphans: the system says so at once.
    while (true) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;
        if (leaders.count(info.si_pid)) break;
        ::waitpid(info.si_pid, nullptr, WNOHANG);
    }
    // A run's program that has ended stands first: look past it.
    const pid_t self = ::getpid();
    for (const auto& [pid, p] : all_processes()) {
        if (p.ppid != self || !ended(p.state) || leaders.count(pid)) continue;
        ::waitpid(pid, nullptr, WNOHANG);
    }
}

void end_descendants(const std::set<pid_t>& spared, const std::set<pid_t>& leaders) {
    using namespace std::chrono;
    const pid_t self = ::getpid();
    // A process in an uninterruptible wait (a device, a network folder) ends
    // only when that wait does: give up after a while rather than hang.
    const auto give_up = steady_clock::now() + seconds(5);
    for (int pass = 0; steady_clock::now() < give_up; ++pass) {
        const auto procs = all_processes();
        const std::set<pid_t> ours = below(self, procs, spared);
        bool any = false;
        for (const pid_t pid : ours) {
            const auto it = procs.find(pid);
            if (it == procs.end() || ended(it->second.state)) continue;
            any = true;
            kill_if_ours(pid, ours);
        }
        reap_orphans(leaders);
        if (!any) return;
        std::this_thread::sleep_for(milliseconds(pass < 10 ? 0 : 1));
    }
}

}  // namespace borvane::keeper
