#include "pty/keeper_start.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include <fmt/format.h>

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

// The keeper's image in a memory file: it runs the same whatever happens to
// the file system the program came from (an application image is unmounted
// when the program ends, which is when the keeper has its work to do).
int keeper_image(std::string& error) {
    static int image = -1;
    if (image >= 0) return image;
    int fd = ::memfd_create(keeper::kName, MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
    if (fd < 0 && errno == EINVAL) fd = ::memfd_create(keeper::kName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        error = fmt::format("cannot make the keeper's image: {}", os_error_text(errno));
        return -1;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(borvane_keeper_image_start),
                                 static_cast<std::size_t>(borvane_keeper_image_end - borvane_keeper_image_start));
    if (auto failed = write_all(fd, bytes)) {
        error = fmt::format("cannot make the keeper's image: {}", *failed);
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    // Clear of the places the keeper's socket and image take in the keeper,
    // which are filled in turn as it starts.
    if (fd <= keeper::kSocketFd + 1) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, keeper::kSocketFd + 2);
        ::close(fd);
        fd = moved;
        if (fd < 0) {
            error = fmt::format("cannot make the keeper's image: {}", os_error_text(errno));
            return -1;
        }
    }
    image = fd;
    return image;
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
    const int image = keeper_image(error);
    if (image < 0) return std::nullopt;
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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The image is run through its descriptor in the new process, which the
    // keeper closes first thing; nothing else of the program's is passed on.
    const int image_fd = keeper::kSocketFd + 1;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), keeper::kSocketFd);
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
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, attr.get(), argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    theirs.reset();
    if (rc != 0) {
        error = fmt::format("cannot start the keeper: {}", os_error_text(rc));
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
