/*
 * Opens a pseudo-terminal pair of a given size and wraps the master in PtyMaster, which hands out
 * further read descriptors and a single PtyWriter. The writer keeps input in a mutex-guarded queue
 * that a thread, started on the first queued bytes, drains into the non-blocking master. That
 * thread sleeps in poll on the master and on an eventfd that queue() and discard_queued() signal.
 * Destroying the writer stops the thread, drops pending input, then writes a newline and the
 * terminal's end-of-file character.
 */
#include "pty/pty_pair.hpp"

#include "util/errors.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace borvane {

namespace {

std::string last_error() { return os_error_text(errno); }

// The slave of `master`, opened close-on-exec and without making it anyone's
// controlling terminal. TIOCGPTPEER opens it through the master itself, so no
// path lookup can hand us a different device.
int open_slave(int master) {
    int fd = ::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Falls back to a path lookup only when the kernel lacks TIOCGPTPEER (EINVAL or ENOTTY); any
    // other failure returns -1 with errno left for last_error().
    if (fd >= 0 || (errno != EINVAL && errno != ENOTTY)) return fd;
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) return -1;
    return ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

std::optional<PtyPair> open_pty_pair(std::uint16_t rows, std::uint16_t cols, std::string& error) {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    // Every handle of the master shares this: no write may block (see
    // PtyWriter), and the reader waits for output with poll.
    if (!master || ::fcntl(master.get(), F_SETFL, O_RDWR | O_NONBLOCK) != 0 || ::grantpt(master.get()) != 0 ||
        ::unlockpt(master.get()) != 0) {
        error = last_error();
        return std::nullopt;
    }
    UniqueFd slave(open_slave(master.get()));
    if (!slave) {
        error = last_error();
        return std::nullopt;
    }
    // The size is set on the slave before the pair is returned, so a child started on it finds the
    // size already in place.
    struct winsize size {};
    size.ws_row = rows;
    size.ws_col = cols;
    if (::ioctl(slave.get(), TIOCSWINSZ, &size) != 0) {
        error = last_error();
        return std::nullopt;
    }
    return PtyPair{std::make_unique<PtyMaster>(std::move(master)), std::move(slave)};
}

bool PtyMaster::resize(std::uint16_t rows, std::uint16_t cols, std::string& error) {
    struct winsize size {};
    size.ws_row = rows;
    size.ws_col = cols;
    if (::ioctl(fd_.get(), TIOCSWINSZ, &size) != 0) {
        error = last_error();
        return false;
    }
    return true;
}

std::optional<UniqueFd> PtyMaster::clone_reader(std::string& error) {
    // The duplicate shares the master's open file description, so the O_NONBLOCK set at open
    // applies to it too.
    UniqueFd fd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd) {
        error = last_error();
        return std::nullopt;
    }
    return fd;
}

std::unique_ptr<PtyWriter> PtyMaster::take_writer(std::string& error) {
    if (writer_taken_) {
        error = "the writer has already been taken";
        return nullptr;
    }
    UniqueFd fd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd) {
        error = last_error();
        return nullptr;
    }
    // Set only after the dup succeeds, so a failed attempt can be retried.
    writer_taken_ = true;
    return std::make_unique<PtyWriter>(std::move(fd));
}

// If eventfd fails, wake_ stays empty and every later queue() call is refused.
PtyWriter::PtyWriter(UniqueFd fd) : fd_(std::move(fd)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

bool PtyWriter::write_all(std::string_view bytes, std::string& error) {
    if (auto failed = borvane::write_all(fd_.get(), bytes)) {
        error = *failed;
        return false;
    }
    return true;
}

bool PtyWriter::queue(std::string_view bytes, std::string& error) {
    if (bytes.empty()) return true;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Written as a subtraction because queued_ never exceeds kMaxQueued, so it cannot wrap
        // where queued_ + size could; e.g. with 10 bytes of room, 11 bytes are refused.
        if (bytes.size() > kMaxQueued - queued_) {
            error = fmt::format("the terminal is not taking input: {} bytes are still waiting (at most {} may wait)",
                                queued_, kMaxQueued);
            return false;
        }
        if (!wake_) {
            error = "cannot wait for the terminal";
            return false;
        }
        // Started under the lock, so two callers cannot both start it; after discard_queued()
        // joins it, the next queue() starts a new one.
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread(&PtyWriter::run, this);
            } catch (const std::system_error& e) {
                error = e.what();
                return false;
            }
        }
        queue_.emplace_back(bytes);
        queued_ += bytes.size();
    }
    // Called outside the lock; the eventfd counter adds up, so several wakes cost the thread a
    // single read.
    wake();
    return true;
}

std::size_t PtyWriter::queued() {
    std::lock_guard<std::mutex> g(lock_);
    return queued_;
}

void PtyWriter::wake() {
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
    (void)ignored;
}

void PtyWriter::discard_queued() {
    {
        std::lock_guard<std::mutex> g(lock_);
        // Set under the lock so run() sees it at its next check; the wake below breaks its poll.
        stopping_ = true;
    }
    if (thread_.joinable()) {
        wake();
        thread_.join();
    }
    std::lock_guard<std::mutex> g(lock_);
    queue_.clear();
    queued_ = 0;
    // Cleared so a later queue() can start a fresh thread.
    stopping_ = false;
}

void PtyWriter::run() {
    // Kept across iterations so a partial write resumes where it stopped.
    std::size_t done = 0;  // bytes of the front entry already written
    while (true) {
        const std::string* front = nullptr;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (stopping_) return;
            if (!queue_.empty()) front = &queue_.front();  // stays put: the queue only grows at its back
        }
        struct pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {fd_.get(), POLLOUT, 0}};
        if (front) {
            const ssize_t n = ::write(fd_.get(), front->data() + done, front->size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                if (done == front->size()) {
                    std::lock_guard<std::mutex> g(lock_);
                    queued_ -= front->size();
                    queue_.pop_front();
                    done = 0;
                }
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // Only EAGAIN reaches the poll below; a zero-byte write or any other error drops the
            // whole queue.
            if (n == 0 || errno != EAGAIN) {
                // The terminal is gone: nothing queued can reach it any more.
                std::lock_guard<std::mutex> g(lock_);
                queue_.clear();
                queued_ = 0;
                done = 0;
                continue;
            }
        }
        // Wait for room in the terminal (when there is something to write)
        // or for news from the session.
        if (::poll(fds, front ? 2 : 1, -1) < 0 && errno != EINTR) return;
        // Draining the counter lets the next poll block again instead of returning at once.
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            ssize_t ignored = ::read(wake_.get(), &count, sizeof count);
            (void)ignored;
        }
    }
}

PtyWriter::~PtyWriter() {
    // Joins the thread first, so no queued bytes can follow the tail.
    discard_queued();
    if (!fd_) return;
    std::string ignored;
    std::string tail = "\n";
    struct termios attrs {};
    // The newline comes first so the end-of-file character starts a line, where in canonical mode
    // it makes the child's read return zero bytes.
    if (::tcgetattr(fd_.get(), &attrs) == 0 && attrs.c_cc[VEOF] != _POSIX_VDISABLE)
        tail.push_back(static_cast<char>(attrs.c_cc[VEOF]));
    write_all(tail, ignored);
}

}  // namespace borvane
