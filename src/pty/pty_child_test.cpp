// How a child starts on the terminal, seen from /proc.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "pty/pty_test_support.hpp"
#include "util/unique_fd.hpp"

namespace borvane::testing {
namespace {

namespace fs = std::filesystem;

std::string status_field(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    return {};
}

TEST_F(PtyTest, ChildLeadsItsOwnSessionOnACleanSlate) {
    // What the host may have set that a child must not inherit: ignored and
    // blocked signals, and a descriptor without close-on-exec.
    struct sigaction ignore {
    }, old_pipe{}, old_hup{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old_pipe);
    ::sigaction(SIGHUP, &ignore, &old_hup);
    sigset_t usr1, old_mask;
    ::sigemptyset(&usr1);
    ::sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
    borvane::UniqueFd leaked(::open("/dev/null", O_RDONLY));

    const Reply r = spawn("sleep", {"1000"});

    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGPIPE, &old_pipe, nullptr);
    ::sigaction(SIGHUP, &old_hup, nullptr);
    ASSERT_TRUE(r.ok) << r.error;

    const pid_t pid = *child_pid();
    const auto info = proc_info(pid);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->session, pid);
    EXPECT_EQ(info->pgrp, pid);
    EXPECT_EQ(status_field(pid, "SigIgn"), "0000000000000000");
    EXPECT_EQ(status_field(pid, "SigBlk"), "0000000000000000");

    // Read the descriptors once sleep has settled into its sleep, not while
    // it opens its locale files.
    ASSERT_TRUE(eventually([&] {
        std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
        std::string where;
        return std::getline(wchan, where) && where.find("nanosleep") != std::string::npos;
    }));
    std::vector<std::string> fds;
    std::set<std::string> targets;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        fds.push_back(e.path().filename());
        targets.insert(fs::read_symlink(e.path()));
    }
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets.begin()->rfind("/dev/pts/", 0), 0u);

    // The terminal is the child's controlling terminal, its group in front.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state, ppid, pgrp, session, tty_nr, tpgid;
    rest >> state >> ppid >> pgrp >> session >> tty_nr >> tpgid;
    struct stat pts {};
    ASSERT_EQ(::stat(targets.begin()->c_str(), &pts), 0);
    EXPECT_EQ(std::stoul(tty_nr), static_cast<unsigned long>(pts.st_rdev));
    EXPECT_EQ(tpgid, std::to_string(pid));
}

}  // namespace
}  // namespace borvane::testing
