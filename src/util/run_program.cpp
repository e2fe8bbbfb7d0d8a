#include "util/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "util/child_env.hpp"
#include "util/errors.hpp"
#include "util/spawn_attributes.hpp"
#include "util/unique_fd.hpp"

namespace borvane {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline` for poll(): -1 (no limit) when there is
// no deadline, 0 once it has passed.
int poll_timeout(const std::optional<Clock::time_point>& deadline) {
    if (!deadline) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

bool past(const std::optional<Clock::time_point>& deadline) { return deadline && Clock::now() >= *deadline; }

// Reads both pipes until each reports end of output; false when the deadline
// came first.
bool drain(int out_fd, int err_fd, std::string& out, std::string& err,
           const std::optional<Clock::time_point>& deadline) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        if (past(deadline)) return false;
        const int ready = ::poll(fds, 2, poll_timeout(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return true;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

enum class Wait { Exited, TimedOut, Lost };

// Waits for `pid` to end. The child is reaped only when it has ended, so
// until then its id (and its process group's) stays ours.
Wait wait_for_exit(pid_t pid, int& status, const std::optional<Clock::time_point>& deadline) {
    if (!deadline) {
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return Wait::Lost;
        }
        return Wait::Exited;
    }
    // A program may close its output and go on running; its end is waited
    // for through a pidfd where the kernel has them, else by looking often.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return Wait::Exited;
        if (done < 0 && errno != EINTR) return Wait::Lost;
        if (past(deadline)) return Wait::TimedOut;
        if (pidfd.get() >= 0) {
            pollfd p{pidfd.get(), POLLIN, 0};
            (void)::poll(&p, 1, poll_timeout(deadline));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(poll_timeout(deadline), 20)));
        }
    }
}

// The children's environment with `options.env` applied.
std::vector<std::string> environment_with(const RunOptions& options) {
    std::vector<std::string> env;
    for (const std::string& e : child_environment()) {
        const std::string_view entry(e);
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [key, value] : options.env) replaced = replaced || key == name;
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [key, value] : options.env) {
        if (value) env.push_back(key + "=" + *value);
    }
    return env;
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
    ProgramRun run;
    UniqueFd out_r, out_w, err_r, err_w;
    if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) {
        run.start_error = os_error_text(errno);
        return run;
    }

    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    const std::vector<char*> argv = exec_pointers(argv_text);

    std::vector<std::string> env = environment_with(options);
    const std::vector<char*> envp = exec_pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_w.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err_w.get(), 2);
    // Whatever else the host holds open stays with the host.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    CleanSignalAttributes attr;
    attr.add_flags(POSIX_SPAWN_SETSID);
    const auto deadline = options.time_limit.count() > 0
                              ? std::optional<Clock::time_point>(Clock::now() + options.time_limit)
                              : std::nullopt;
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, attr.get(), argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    out_w.reset();
    err_w.reset();
    if (rc != 0) {
        run.start_error = os_error_text(rc);
        return run;
    }
    run.started = true;

    int status = 0;
    const Wait wait = drain(out_r.get(), err_r.get(), run.out, run.err, deadline) ? wait_for_exit(pid, status, deadline)
                                                                                  : Wait::TimedOut;
    if (wait == Wait::Lost) return run;
    if (wait == Wait::TimedOut) {
        // The child is not reaped yet, so its group id cannot have been
        // handed to anyone else: the signal reaches only what it started.
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.timed_out = true;
        return run;
    }
    if (WIFEXITED(status)) {
        run.exited = true;
        run.exit_code = WEXITSTATUS(status);
    }
    return run;
}

}  // namespace borvane
