// Starting a child on the slave side. After fork the child may only make
// async-signal-safe calls: everything it needs (argument and environment
// arrays, the candidate paths of the program, the folder) is built by the
// parent beforehand, and a failure reaches the parent as {stage, errno}
// through a close-on-exec pipe that exec closes on success.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "pty/pty_child.hpp"
#include "pty/pty_pair.hpp"
#include "util/unique_fd.hpp"
#include "util/child_env.hpp"
#include "util/errors.hpp"

namespace borvane {

namespace {

enum Stage : int { kExec, kSetsid, kControllingTerminal, kStreams, kFolder };

struct ChildFailure {
    int stage;
    int err;
};

std::string failure_text(const ChildFailure& f) {
    const std::string reason = os_error_text(f.err);
    switch (f.stage) {
        case kSetsid:
            return "cannot start a new session: " + reason;
        case kControllingTerminal:
            return "cannot take the terminal: " + reason;
        case kStreams:
            return "cannot attach the terminal: " + reason;
        case kFolder:
            return "cannot enter the working folder: " + reason;
        default:
            return reason;
    }
}

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// Every child's environment with `sets` applied; SHELL comes from the
// user's account entry when the host's environment has none.
std::vector<std::string> session_child_environment(const std::vector<std::pair<std::string, std::string>>& sets) {
    std::vector<std::string> env = child_environment();
    auto put = [&env](const std::string& name, const std::string& value) {
        std::string entry = name + "=" + value;
        for (auto& existing : env) {
            if (name_of(existing) == name) {
                existing = std::move(entry);
                return;
            }
        }
        env.push_back(std::move(entry));
    };
    bool has_shell = false;
    for (const auto& e : env) has_shell = has_shell || name_of(e) == "SHELL";
    if (!has_shell) {
        struct passwd pw {};
        struct passwd* found = nullptr;
        char buf[4096];
        if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_shell)
            put("SHELL", found->pw_shell);
    }
    for (const auto& [name, value] : sets) put(name, value);
    return env;
}

// Where exec will look for the program, in order, as execvp would.
std::vector<std::string> program_candidates(const std::string& program, const std::vector<std::string>& env) {
    if (program.find('/') != std::string::npos) return {program};
    std::string_view path = "/usr/bin:/bin";
    for (const auto& e : env)
        if (name_of(e) == "PATH") path = std::string_view(e).substr(5);
    std::vector<std::string> out;
    while (true) {
        const auto colon = path.find(':');
        const std::string_view dir = path.substr(0, colon);
        out.push_back(dir.empty() ? program : std::string(dir) + "/" + program);
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    return out;
}

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

[[noreturn]] void child_fail(int report, Stage stage, int err) {
    const ChildFailure f{stage, err};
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

// The child side of fork: async-signal-safe calls only.
[[noreturn]] void run_child(pid_t host, int slave, int report, const char* folder, char* const* argv, char* const* envp,
                            char** sh_argv, const std::vector<const char*>& candidates) {
    // Should the host be killed outright, its stop sequence never runs: the
    // program must not be left running without it, whatever signals it
    // ignores. The signal follows the thread that forks, so terminal children
    // are started from a thread that lives as long as the host. If the host
    // is already gone, the signal was missed.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != host) ::_exit(127);

    // The kernel's own call: the C library refuses to touch the signals it
    // keeps for its threads (32 and 33), which an ignoring parent would
    // otherwise hand down to the program.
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

    // Keep the two descriptors we still need clear of 0, 1 and 2.
    if (report < 3) report = ::fcntl(report, F_DUPFD_CLOEXEC, 3);
    if (slave < 3) slave = ::fcntl(slave, F_DUPFD_CLOEXEC, 3);
    if (report < 0) ::_exit(127);
    if (slave < 0) child_fail(report, kStreams, errno);

    if (::setsid() < 0) child_fail(report, kSetsid, errno);
    if (::ioctl(slave, TIOCSCTTY, 0) < 0) child_fail(report, kControllingTerminal, errno);
    for (int fd = 0; fd < 3; ++fd)
        if (::dup2(slave, fd) < 0) child_fail(report, kStreams, errno);
    if (folder && ::chdir(folder) < 0) child_fail(report, kFolder, errno);

    const unsigned r = static_cast<unsigned>(report);
    close_from(3, r - 1);
    close_from(r + 1, UINT_MAX);

    int err = ENOENT;
    bool denied = false;
    for (const char* path : candidates) {
        ::execve(path, argv, envp);
        int e = errno;
        if (e == ENOEXEC) {
            // A script without "#!": run it with the shell, as execvp does.
            sh_argv[1] = const_cast<char*>(path);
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
    child_fail(report, kExec, denied ? EACCES : err);
}

}  // namespace

std::unique_ptr<PtyChild> PtyChild::spawn(const CommandSpec& spec, int slave, std::string& error) {
    bool nul = has_nul(spec.program) || (spec.cwd && has_nul(*spec.cwd));
    for (const auto& a : spec.args) nul = nul || has_nul(a);
    for (const auto& [k, v] : spec.env) nul = nul || has_nul(k) || has_nul(v);
    if (nul) {
        error = "nul byte found in provided data";
        return nullptr;
    }

    std::vector<std::string> argv_text{spec.program};
    argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
    std::vector<std::string> sh_text{"/bin/sh", ""};
    sh_text.insert(sh_text.end(), spec.args.begin(), spec.args.end());
    std::vector<std::string> env_text = session_child_environment(spec.env);
    const std::vector<std::string> candidate_text = program_candidates(spec.program, env_text);

    std::vector<char*> argv = exec_pointers(argv_text);
    std::vector<char*> sh_argv = exec_pointers(sh_text);
    std::vector<char*> envp = exec_pointers(env_text);
    std::vector<const char*> candidates;
    for (const auto& c : candidate_text) candidates.push_back(c.c_str());
    const char* folder = spec.cwd ? spec.cwd->c_str() : nullptr;

    UniqueFd report_read, report_write;
    if (!make_pipe(report_read, report_write)) {
        error = os_error_text(errno);
        return nullptr;
    }

    // Block every signal across fork so no handler of the host runs in the
    // child before its dispositions are reset.
    sigset_t all, old;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t host = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        run_child(host, slave, report_write.get(), folder, argv.data(), envp.data(), sh_argv.data(), candidates);
    const int fork_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) {
        error = os_error_text(fork_errno);
        return nullptr;
    }
    report_write.reset();

    // Returns once the child has exec'd (the pipe closes) or reported why not;
    // either way its session and group exist from here on.
    ChildFailure failure{};
    std::size_t got = 0;
    while (got < sizeof failure) {
        const ssize_t n = ::read(report_read.get(), reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    auto child = std::make_unique<PtyChild>(pid);
    if (got == 0) return child;
    child->wait();
    error = got == sizeof failure ? failure_text(failure) : "the program ended before it could start";
    return nullptr;
}

}  // namespace borvane
