/*
 * Keeps one running program per data folder with an flock on a lock file and a Unix stream socket
 * beside it. claim_instance takes the lock and, once holding it, opens the listener; while another
 * process holds it, it connects to that socket and waits for "ok\n", retrying every 50 ms until
 * the deadline. The holder calls answer_instance_requests when the listener is readable: it
 * accepts all waiting connections, calls show once and acknowledges each. socket_address reaches a
 * folder whose socket path is too long through /proc/self/fd.
 */
#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "util/errors.hpp"

namespace borvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
// Sent and checked without its terminating zero: sizeof(kAck) - 1 is 3.
constexpr char kAck[] = "ok\n";

std::string system_reason(const char* what) { return std::string(what) + ": " + os_error_text(errno); }

// The socket's address. A folder too long for an address is reached through
// a descriptor of the folder, which has to stay open while the address is used.
struct SocketAddress {
    sockaddr_un addr{};
    UniqueFd folder;
    bool ok = false;
};

SocketAddress socket_address(const std::string& folder) {
    SocketAddress a;
    a.addr.sun_family = AF_UNIX;
    std::string path = folder + "/" + kSocketName;
    // sun_path must also hold the terminating zero, hence >= rather than >.
    if (path.size() >= sizeof(a.addr.sun_path)) {
        a.folder.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!a.folder) return a;
        // A path through the folder's descriptor, such as "/proc/self/fd/5/instance.sock", fits
        // whatever the folder's length; a.folder keeps that descriptor open with the address.
        path = "/proc/self/fd/" + std::to_string(a.folder.get()) + "/" + kSocketName;
    }
    std::memcpy(a.addr.sun_path, path.c_str(), path.size() + 1);
    a.ok = true;
    return a;
}

UniqueFd make_listener(const std::string& folder, std::string& note) {
    SocketAddress a = socket_address(folder);
    if (!a.ok) {
        note = system_reason("cannot open the instance folder");
        return {};
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        note = system_reason("cannot create the instance socket");
        return {};
    }
    // Whoever held the lock before us has gone; its socket file is stale.
    ::unlink(a.addr.sun_path);
    // Mode 0600 lets only the owner connect; up to 8 later starts may queue before being accepted.
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a.addr), sizeof(a.addr)) != 0 ||
        ::chmod(a.addr.sun_path, 0600) != 0 || ::listen(fd.get(), 8) != 0) {
        note = system_reason("cannot listen on the instance socket");
        return {};
    }
    return fd;
}

// Asks the holder of the folder to show itself. True once it acknowledged;
// false when nobody listens yet or any more, or the deadline passed.
bool ask_to_show(const std::string& folder, Clock::time_point deadline) {
    SocketAddress a = socket_address(folder);
    if (!a.ok) return false;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a.addr), sizeof(a.addr)) != 0) return false;
    std::string got;
    while (got.size() < sizeof(kAck) - 1) {
        // Every wait is bounded by the time left before the deadline shared with claim_instance,
        // so a slow holder cannot keep the caller past it.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd.get(), POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        // Zero is a timeout and a negative other than EINTR an error; both give up.
        if (r <= 0) return false;
        char buf[8];
        ssize_t n = ::read(fd.get(), buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // the holder closed without answering: it is going away
        got.append(buf, static_cast<std::size_t>(n));
    }
    // At least three bytes have arrived; the first three must be "ok\n".
    return got.starts_with(kAck);
}

}  // namespace

InstanceClaim claim_instance(const std::string& folder, std::chrono::milliseconds patience) {
    InstanceClaim claim;
    std::error_code ec;
    // Errors are ignored here; a folder that cannot be made shows up at the open below.
    std::filesystem::create_directories(folder, ec);
    const std::string lock_path = folder + "/" + kLockName;
    claim.lock.reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!claim.lock) {
        claim.note = system_reason(("cannot open " + lock_path).c_str());
        return claim;
    }
    const auto deadline = Clock::now() + patience;
    for (;;) {
        // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting.
        if (::flock(claim.lock.get(), LOCK_EX | LOCK_NB) == 0) {
            // A failing listener leaves the outcome First with a note and no listener, but the
            // lock is kept.
            claim.listener = make_listener(folder, claim.note);
            return claim;
        }
        if (errno == EINTR) continue;
        // Any other error means the folder cannot hold a lock: the outcome stays First, with no
        // lock and a note.
        if (errno != EWOULDBLOCK) {
            claim.note = system_reason(("cannot lock " + lock_path).c_str());
            claim.lock.reset();
            return claim;
        }
        // A failing connect (the holder not listening yet, or gone) falls through to another try
        // at the lock.
        if (ask_to_show(folder, deadline)) {
            claim.outcome = InstanceClaim::Outcome::Forwarded;
            claim.lock.reset();
            return claim;
        }
        if (Clock::now() >= deadline) {
            claim.outcome = InstanceClaim::Outcome::NoAnswer;
            claim.note = "another instance holds " + folder + " but does not answer";
            claim.lock.reset();
            return claim;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void answer_instance_requests(int listener, const std::function<void()>& show) {
    std::vector<UniqueFd> asking;
    for (;;) {
        // The listener is non-blocking, so accept4 fails with EAGAIN once the queue is empty and
        // the loop ends.
        UniqueFd fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd) {
            if (errno == EINTR) continue;
            break;  // nothing more waiting
        }
        ucred peer{};
        socklen_t len = sizeof(peer);
        // Only a start by the same user may raise the window.
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::geteuid())
            asking.push_back(std::move(fd));
    }
    if (asking.empty()) return;
    // Several starts waiting at once raise the window only once.
    show();
    // MSG_NOSIGNAL turns a peer that already left into an ignored EPIPE instead of SIGPIPE; the
    // accepted sockets close on return.
    for (auto& fd : asking) (void)::send(fd.get(), kAck, sizeof(kAck) - 1, MSG_NOSIGNAL);
}

}  // namespace borvane
