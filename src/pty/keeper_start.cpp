#include "pty/keeper_start.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "util/child_env.hpp"
#include "util/errors.hpp"
#include "util/spawn_attributes.hpp"

// The keeper program's bytes, placed by keeper_image.S.
extern "C" const unsigned char borvane_keeper_image_start[];
extern "C" const unsigned char borvane_keeper_image_end[];

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace borvane {

namespace {

using keeper::Kind;
using keeper::Note;

std::string_view image_bytes() {
    return {reinterpret_cast<const char*>(borvane_keeper_image_start),
            static_cast<std::size_t>(borvane_keeper_image_end - borvane_keeper_image_start)};
}

// Moves `fd` clear of the places the keeper's socket and image take in the
// keeper, which are filled in turn as it starts. -1 when that failed.
int clear_of_keeper_places(int fd) {
    if (fd > keeper::kSocketFd + 1) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, keeper::kSocketFd + 2);
    ::close(fd);
    return moved;
}

// The keeper's image in a memory file: it runs the same whatever happens to
// the file system the program came from (an application image is unmounted
// when the program ends, which is when the keeper has its work to do).
// Hardened kernels refuse to run memory files (vm.memfd_noexec=2).
int memory_image(std::string& error) {
    int fd = ::memfd_create(keeper::kName, MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
    if (fd < 0 && errno == EINVAL) fd = ::memfd_create(keeper::kName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        error = fmt::format("in memory: {}", os_error_text(errno));
        return -1;
    }
    if (auto failed = write_all(fd, image_bytes())) {
        error = fmt::format("in memory: {}", *failed);
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

// The image written to a new file `path` of ours (mode 0700), then opened
// again for reading only (a file open for writing cannot be run) and
// unlinked: the keeper runs from the open file, which nothing else can
// reach, and nothing is left on disk. `path` ends in XXXXXX, made unique.
int file_image(std::string path, std::string& error) {
    const int rw = ::mkostemp(path.data(), O_CLOEXEC);
    if (rw < 0) {
        error = fmt::format("in {}: {}", path, os_error_text(errno));
        return -1;
    }
    MaybeError failed;
    if (::fchmod(rw, 0700) != 0) failed = os_error_text(errno);
    if (!failed) failed = write_all(rw, image_bytes());
    int ro = -1;
    if (!failed) {
        ro = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat a {
        }, b{};
        if (ro < 0) {
            failed = os_error_text(errno);
        } else if (::fstat(rw, &a) != 0 || ::fstat(ro, &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino) {
            failed = "the file was replaced";
            ::close(ro);
            ro = -1;
        }
    }
    ::unlink(path.c_str());
    ::close(rw);
    if (failed) error = fmt::format("in {}: {}", path, *failed);
    return ro;
}

// A folder of ours alone: the user's runtime folder is one by definition
// (but is checked: the variable is outside input).
bool private_folder(const std::string& path) {
    struct stat st {};
    return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

int runtime_folder_image(std::string& error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !private_folder(runtime)) {
        error = "no private runtime folder";
        return -1;
    }
    return file_image(std::string(runtime) + "/" + keeper::kName + "-XXXXXX", error);
}

// A new private folder (0700) in the temporary folder holds the file for as
// long as it takes to open it.
int temporary_folder_image(std::string& error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + keeper::kName + "-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        error = fmt::format("in {}: {}", folder, os_error_text(errno));
        return -1;
    }
    const int fd = file_image(folder + "/" + keeper::kName + "-XXXXXX", error);
    ::rmdir(folder.c_str());
    return fd;
}

// Where the keeper's image may be run from, in the order tried: a memory
// file; where the kernel refuses to run one, a file of our own in the user's
// runtime folder; where that cannot be run either (no such folder, or one
// mounted noexec), one in the temporary folder.
constexpr std::array<int (*)(std::string&), 3> kImageSources{memory_image, runtime_folder_image,
                                                             temporary_folder_image};

// The image of source `source`, made once and kept open; -1 with why in `error`.
int keeper_image(std::size_t source, std::string& error) {
    static std::array<int, kImageSources.size()> images{-1, -1, -1};
    if (images[source] >= 0) return images[source];
    const int fd = kImageSources[source](error);
    if (fd < 0) return -1;
    images[source] = clear_of_keeper_places(fd);
    if (images[source] < 0) error = fmt::format("cannot keep the image: {}", os_error_text(errno));
    return images[source];
}

// Starts the keeper from `image` on its end `theirs` of the socket; the
// system's reason (an errno value) when it could not be run.
int spawn_keeper(int image, int theirs, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The image is run through its descriptor in the new process, which the
    // keeper closes first thing; nothing else of the program's is passed on.
    const int image_fd = keeper::kSocketFd + 1;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs, keeper::kSocketFd);
    posix_spawn_file_actions_adddup2(&actions, image, image_fd);
    posix_spawn_file_actions_addclosefrom_np(&actions, image_fd + 1);
    CleanSignalAttributes attr;
    // A group of its own: a signal to the program's group (Ctrl+C where it
    // was started, a group kill) leaves the keeper to do its work.
    attr.add_flags(POSIX_SPAWN_SETPGROUP);
    const std::string path = fmt::format("/proc/self/fd/{}", image_fd);
    std::vector<std::string> argv_text{keeper::kName};
    std::vector<std::string> env = child_environment();
    std::vector<char*> argv = exec_pointers(argv_text), envp = exec_pointers(env);
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, attr.get(), argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

}  // namespace

bool read_keeper_note(int fd, keeper::Note& note) {
    while (true) {
        const ssize_t n = ::recv(fd, &note, sizeof note, 0);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(sizeof note);
    }
}

std::optional<StartedKeeper> start_keeper_process(std::string& error) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        error = fmt::format("cannot make the keeper's socket: {}", os_error_text(errno));
        return std::nullopt;
    }
    UniqueFd ours(ends[0]), theirs(ends[1]);
    // dup2 onto itself would leave it close-on-exec, and the image goes
    // right after it.
    if (theirs.get() <= keeper::kSocketFd + 1)
        theirs.reset(::fcntl(theirs.get(), F_DUPFD_CLOEXEC, keeper::kSocketFd + 2));

    // The first source that ran the keeper is tried first from then on.
    static std::size_t first = 0;
    pid_t pid = -1;
    std::vector<std::string> refused;
    for (std::size_t at = 0; at < kImageSources.size() && pid < 0; ++at) {
        const std::size_t source = (first + at) % kImageSources.size();
        std::string why;
        const int image = keeper_image(source, why);
        if (image < 0) {
            refused.push_back(why);
            continue;
        }
        const int rc = spawn_keeper(image, theirs.get(), pid);
        if (rc == 0) {
            first = source;
            break;
        }
        pid = -1;
        refused.push_back(fmt::format("{}: {}", source == 0 ? "in memory" : "from a file", os_error_text(rc)));
        // Only a refusal to run it from there makes another place worth a try.
        if (rc != EACCES && rc != EPERM) break;
    }
    theirs.reset();
    if (pid < 0) {
        error = fmt::format("cannot start the keeper: {}", fmt::join(refused, "; "));
        return std::nullopt;
    }
    Note hello{};
    pollfd p{ours.get(), POLLIN, 0};
    const bool ready = ::poll(&p, 1, 10000) == 1 && read_keeper_note(ours.get(), hello) && hello.kind == Kind::Hello;
    if (!ready) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        error = "the keeper did not start";
        return std::nullopt;
    }
    return StartedKeeper{std::move(ours), pid};
}

}  // namespace borvane
