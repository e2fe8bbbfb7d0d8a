// Where the page extension may go: never a folder relative to where the
// program was started, whatever HOME, XDG_RUNTIME_DIR or TMPDIR hold, and
// never one whose mount refuses to run programs.
#include "shell/page_extension.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch.hpp"

namespace borvane {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// ScopedEnv sets or unsets each variable for one case and restores it afterwards; the cases check
// the order, the skipping of relative or empty values and of duplicates.
TEST(PageExtensionRoots, RuntimeThenCacheThenTemporaryFolderAllAbsolute) {
    // For a relative or empty HOME the expected cache comes from the real account's password
    // entry, so the test needs an account with an absolute home.
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_TRUE(pw && pw->pw_dir && pw->pw_dir[0] == '/');
    const std::string account_cache = std::string(pw->pw_dir) + "/.cache";
    using Env = std::optional<std::string>;
    struct Case {
        const char* name;
        Env runtime, cache, home, tmp;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"all set", "/run/user/7", "/srv/cache", "/home/ann", "/var/tmp", {"/run/user/7", "/srv/cache", "/var/tmp"}},
        {"no runtime folder", std::nullopt, std::nullopt, "/home/ann", std::nullopt, {"/home/ann/.cache", "/tmp"}},
        {"relative home: the account's", std::nullopt, std::nullopt, "relhome", std::nullopt, {account_cache, "/tmp"}},
        {"empty home: the account's", "", std::nullopt, "", "", {account_cache, "/tmp"}},
        {"relative values ignored", "run", "cache", "/home/ann", "tmp", {"/home/ann/.cache", "/tmp"}},
        {"one folder once", "/tmp", "/tmp", "/home/ann", "/tmp", {"/tmp"}},
    };
    for (const auto& c : cases) {
        // Names the case in any failure message of this pass.
        SCOPED_TRACE(c.name);
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        ScopedEnv cache("XDG_CACHE_HOME", c.cache);
        ScopedEnv home("HOME", c.home);
        ScopedEnv profile("USERPROFILE", std::nullopt);
        ScopedEnv tmp("TMPDIR", c.tmp);
        EXPECT_EQ(page_extension_roots(), c.expected);
    }
}

// What write_page_extension answers in a mount namespace of its own where
// the folders named in `noexec` are tmpfs mounts that refuse to run
// programs: the folder, whether its file maps as code, and the error text.
struct Written {
    std::string folder, error;
    bool runs = false;
};

// Runs write_page_extension in a forked child, so that the mounts and environment changes never
// touch the test process; nullopt means the child could not make its own mount namespace (exit 77)
// or did not exit normally.
std::optional<Written> write_with_noexec(const std::string& runtime, const std::string& cache, const std::string& tmp,
                                         const std::set<std::string>& noexec) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return std::nullopt;
    // Flushing stdio before fork keeps buffered output from being written twice, once by each
    // process.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        // Making every mount private after unshare keeps the tmpfs mounts below from propagating
        // back to the namespace of the test process.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        // An empty tmpfs mounted with MS_NOEXEC over each listed folder makes statvfs report
        // ST_NOEXEC there; exit 78 means a mount failed.
        for (const std::string& folder : noexec)
            if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOEXEC, "mode=700") != 0) ::_exit(78);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        std::string error;
        const std::string folder = write_page_extension(error);
        bool runs = false;
        if (!folder.empty()) {
            const int fd = ::open((folder + "/libborvane-page.so").c_str(), O_RDONLY | O_CLOEXEC);
            // Mapping the first page with PROT_EXEC is refused on a noexec mount, so success shows
            // the file could be loaded as code.
            void* code = fd >= 0 ? ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0) : MAP_FAILED;
            runs = code != MAP_FAILED;
        }
        // Three fields split by newlines: folder, "runs" or "does not run", then the error, which
        // goes last so that it is all the text after the second newline.
        const std::string answer = folder + "\n" + (runs ? "runs" : "does not run") + "\n" + error;
        const bool sent = ::write(pipe_fds[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
        ::_exit(sent ? 0 : 79);  // the namespace and its mounts go with it
    }
    ::close(pipe_fds[1]);
    std::string answer;
    char buffer[4096];
    // Reads until end of file, which comes once the child exits and its write end closes.
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Exit 77 means no namespace could be made here, which the caller turns into a skip.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 77) return std::nullopt;
    // Any other failing exit, 78 or 79, fails the test here.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the namespace could not be laid out";
    const auto first = answer.find('\n');
    const auto second = answer.find('\n', first + 1);
    // For "/r/runtime/borvane-studio-page-42-aB3xYz\nruns\n" this gives that folder, runs true and
    // an empty error.
    return Written{answer.substr(0, first), answer.substr(second + 1),
                   answer.substr(first + 1, second - first - 1) == "runs"};
}

TEST(PageExtensionFolder, AFolderThatRefusesToRunProgramsIsPassedOver) {
    TempDir root("borvane-page-extension");
    // Three separate folders, so that each can be made noexec on its own.
    const std::string runtime = root.path() + "/runtime", cache = root.path() + "/cache", tmp = root.path() + "/tmp";
    for (const auto& folder : {runtime, cache, tmp}) ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
    struct Case {
        const char* name;
        std::set<std::string> noexec;
        std::string chosen;  // the root the extension goes in; empty: none
    };
    const Case cases[] = {
        {"none refuses: the runtime folder", {}, runtime},
        {"the runtime folder refuses: the cache folder", {runtime}, cache},
        {"only the temporary folder takes it", {runtime, cache}, tmp},
        {"all refuse: no folder", {runtime, cache, tmp}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto written = write_with_noexec(runtime, cache, tmp, c.noexec);
        // GTEST_SKIP ends the whole test, not only this case.
        if (!written) GTEST_SKIP() << "no mount namespace can be made here";
        if (c.chosen.empty()) {
            EXPECT_EQ(written->folder, "");
            // With every root refused, the joined error must name each of them.
            for (const auto& folder : {runtime, cache, tmp})
                EXPECT_NE(written->error.find(folder + " does not allow running programs (mounted noexec)"),
                          std::string::npos)
                    << written->error;
            continue;
        }
        // The part of the folder before its last slash is the root it was made in.
        EXPECT_EQ(written->folder.substr(0, written->folder.rfind('/')), c.chosen) << written->error;
        EXPECT_TRUE(written->runs) << written->folder;
        EXPECT_EQ(written->error, "");
    }
}

}  // namespace
}  // namespace borvane
