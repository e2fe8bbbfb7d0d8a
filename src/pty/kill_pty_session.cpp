#include "pty/kill_pty_session.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "core/proc_stat.hpp"
#include "pty/output_backlog.hpp"
#include "pty/pty_child.hpp"
#include "pty/pty_pair.hpp"

namespace borvane {

namespace {

using std::chrono::milliseconds;

// The state and session id of process `name` in the open /proc folder `proc`.
std::optional<ProcStat> read_stat(int proc, const char* name) {
    char path[sizeof(dirent::d_name) + 8];
    std::snprintf(path, sizeof path, "%s/stat", name);
    return read_proc_stat(proc, path);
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
        const auto st = read_stat(::dirfd(dir), e->d_name);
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

void hang_up_session_processes(pid_t sid, const std::string& proc_root) {
    if (sid <= 1 || sid == ::getsid(0)) return;
    for (pid_t pid : session_members(sid, proc_root)) {
        ::kill(pid, SIGHUP);
        ::kill(pid, SIGCONT);
    }
}

void stop_pty_session(LockedSession& session) {
    std::lock_guard<std::mutex> lock(session.lock);
    kill_pty_session(session.session);
}

void kill_pty_session(PtySession& session) {
    session.generation->fetch_add(1);
    session.run.reset();
    session.output->end();

    if (auto writer = std::move(session.writer)) {
        // Keys still queued belong to the run being stopped.
        writer->discard_queued();
        std::string ignored;
        writer->write_all("\x03\x04", ignored);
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

    // Four checks 30 ms apart; each wait ends as soon as the child exits.
    bool exited = child->has_exited();
    for (int check = 1; check < 4 && !exited; ++check) exited = child->exited_within(milliseconds(30));
    if (!exited) {
        child->exited_within(milliseconds(30));
        master.reset();
        child->kill();
        // The kill signal to the child's whole process group and to the
        // child. Sent directly: the kill program of procps 4.0.2 (Debian 12)
        // reads some arguments of the form "-9 -13 13" as process -1 and
        // then kills every process it may signal.
        child->kill_group();
    }
    master.reset();
    // Everything else the run started, wherever it went: the keeper finds it
    // below itself. (A keeper that was lost took the child with it and ended
    // what was left in its session then.)
    child->end_leftovers();
    child->wait();
}

}  // namespace borvane
