// The child side of fork: the keeper has one thread, but the child still
// makes only system calls, on arrays built before fork, so that a failure
// reaches the keeper as {stage, errno} through a close-on-exec pipe that exec
// closes on success.
#include "keeper/keeper_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace borvane::keeper {

namespace {

struct Failure {
    int stage;
    int err;
};

std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

[[noreturn]] void fail(int report, Stage stage, int err) {
    const Failure f{stage, err};
    ssize_t ignored = ::write(report, &f, sizeof f);
    (void)ignored;
    ::_exit(127);
}

void close_from(unsigned first, unsigned last) {
    if (first > last) return;
    if (::syscall(SYS_close_range, first, last, 0) == 0) return;
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd <= static_cast<long>(last) && fd < limit; ++fd) ::close(static_cast<int>(fd));
}

[[noreturn]] void run_child(pid_t keeper, int slave, int report, const char* folder, int here, char* const* argv,
                            char* const* envp, char** sh_argv, char* const* candidates, int on_keeper_death) {
    // A program whose keeper is gone hears of it as it would of a stop (the
    // interrupt; the shell, hang-up), and the studio ends what is left once
    // it has had its moment. The signal follows the keeper's one thread. If
    // the keeper is already gone, the signal was missed.
    if (::prctl(PR_SET_PDEATHSIG, on_keeper_death) != 0 || ::getppid() != keeper) ::_exit(127);

    // The kernel's own call: the C library refuses to touch the signals it
    // keeps for its threads (32 and 33), which would otherwise be handed down.
    struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long mask;
    } dfl{SIG_DFL, 0, nullptr, 0};
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof(dfl.mask));
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // Keep the descriptors we still need clear of 0, 1 and 2.
    if (report < 3) report = ::fcntl(report, F_DUPFD_CLOEXEC, 3);
    if (slave < 3) slave = ::fcntl(slave, F_DUPFD_CLOEXEC, 3);
    if (here >= 0 && here < 3) here = ::fcntl(here, F_DUPFD_CLOEXEC, 3);
    if (report < 0) ::_exit(127);
    if (slave < 0) fail(report, kStreams, errno);

    if (::setsid() < 0) fail(report, kSetsid, errno);
    if (::ioctl(slave, TIOCSCTTY, 0) < 0) fail(report, kControllingTerminal, errno);
    for (int fd = 0; fd < 3; ++fd)
        if (::dup2(slave, fd) < 0) fail(report, kStreams, errno);
    if (folder ? ::chdir(folder) < 0 : here >= 0 && ::fchdir(here) < 0) fail(report, kFolder, errno);

    const unsigned r = static_cast<unsigned>(report);
    close_from(3, r - 1);
    close_from(r + 1, UINT_MAX);

    int err = ENOENT;
    bool denied = false;
    for (char* const* path = candidates; *path; ++path) {
        ::execve(*path, argv, envp);
        int e = errno;
        if (e == ENOEXEC) {
            // A script without "#!": run it with the shell, as execvp does.
            sh_argv[1] = *path;
            ::execve("/bin/sh", sh_argv, envp);
            e = errno;
        }
        if (e == EACCES) {
            denied = true;
        } else if (e != ENOENT && e != ENOTDIR && e != ESTALE && e != ENODEV && e != ETIMEDOUT) {
            err = e;
            denied = false;
            break;
        }
        err = e;
    }
    fail(report, kExec, denied ? EACCES : err);
}

}  // namespace

Started start_run(const RunSpec& spec, int slave, int here, int on_keeper_death) {
    std::vector<std::string> sh_text{"/bin/sh", ""};
    sh_text.insert(sh_text.end(), spec.argv.begin() + 1, spec.argv.end());
    std::vector<char*> argv = pointers(spec.argv);
    std::vector<char*> envp = pointers(spec.envp);
    std::vector<char*> sh_argv = pointers(sh_text);
    std::vector<char*> candidates = pointers(spec.candidates);
    const char* folder = spec.folder.empty() ? nullptr : spec.folder.c_str();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return {-1, kFork, errno};
    const pid_t keeper = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        run_child(keeper, slave, report[1], folder, here, argv.data(), envp.data(), sh_argv.data(), candidates.data(),
                  on_keeper_death);
    const int fork_errno = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return {-1, kFork, fork_errno};
    }
    // Returns once the program has exec'd (the pipe closes) or reported why
    // not; either way its session and group exist from here on.
    Failure failure{};
    std::size_t got = 0;
    while (got < sizeof failure) {
        const ssize_t n = ::read(report[0], reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(report[0]);
    if (got == 0) return {pid, 0, 0};
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (got != sizeof failure) return {-1, kVanished, 0};
    return {-1, failure.stage, failure.err};
}

}  // namespace borvane::keeper
