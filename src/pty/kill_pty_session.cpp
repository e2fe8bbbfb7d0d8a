#include "pty/kill_pty_session.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "pty/pty_child.hpp"
#include "pty/pty_pair.hpp"

extern char** environ;

namespace borvane {

namespace {

using std::chrono::milliseconds;

// `kill -9 -PGID PID`, found on the host's PATH, run to completion with its
// output discarded. Any failure is ignored.
void run_kill_program(pid_t pid) {
    const std::string group = "-" + std::to_string(pid);
    const std::string single = std::to_string(pid);
    char* argv[] = {const_cast<char*>("kill"), const_cast<char*>("-9"), const_cast<char*>(group.c_str()),
                    const_cast<char*>(single.c_str()), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    for (int fd = 0; fd < 3; ++fd)
        posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t runner = 0;
    const int rc = posix_spawnp(&runner, "kill", &files, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) return;
    int status = 0;
    while (::waitpid(runner, &status, 0) < 0 && errno == EINTR) {
    }
}

struct ProcStat {
    char state;
    pid_t session;
};

std::optional<ProcStat> read_stat(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // The command name may hold anything, ')' included: fields follow the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0;
    if (!(rest >> state >> ppid >> pgrp >> session)) return std::nullopt;
    return ProcStat{state, static_cast<pid_t>(session)};
}

// Live processes of session `sid` under `proc_root`.
std::vector<pid_t> session_members(pid_t sid, const std::string& proc_root) {
    std::vector<pid_t> out;
    DIR* dir = ::opendir(proc_root.c_str());
    if (!dir) return out;
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        const auto st = read_stat(proc_root + "/" + e->d_name + "/stat");
        if (st && st->session == sid && st->state != 'Z' && st->state != 'X') out.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(dir);
    return out;
}

}  // namespace

void end_session_processes(pid_t sid, const std::string& proc_root) {
    if (sid <= 1 || sid == ::getsid(0)) return;
    // A member may fork between a scan and the kill, and a killed process
    // stays listed until it has finished exiting: scan until none is alive.
    for (int pass = 0; pass < 200; ++pass) {
        const auto members = session_members(sid, proc_root);
        if (members.empty()) return;
        for (pid_t pid : members) ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(milliseconds(pass < 10 ? 0 : 1));
    }
}

void kill_pty_session(PtySession& session) {
    session.generation->fetch_add(1);

    if (auto writer = std::move(session.writer)) {
        std::string ignored;
        writer->write_all("\x03\x04", ignored);
        writer->flush(ignored);
    }  // closing the writer sends a line feed and end-of-file

    std::unique_ptr<PtyMaster> master = std::move(session.master);
    std::unique_ptr<PtyChild> child;
    {
        // Once out of the slot the child is ours alone, so the slot is not
        // held across the waits below.
        std::lock_guard<std::mutex> slot(session.child->lock);
        child = std::move(session.child->child);
    }
    if (!child) return;
    const pid_t pid = child->pid();

    bool exited = false;
    for (int check = 0; check < 4 && !exited; ++check) {
        if (check > 0) std::this_thread::sleep_for(milliseconds(30));
        exited = child->has_exited();
    }
    if (!exited) {
        std::this_thread::sleep_for(milliseconds(30));
        master.reset();
        child->kill();
        run_kill_program(pid);
    }
    master.reset();
    // Unless its reader reaped it earlier, the child is not reaped yet, so
    // `pid` cannot have been reused for another session.
    end_session_processes(pid);
    child->wait();
}

}  // namespace borvane
