#include "pty/pty_pair.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace borvane {

std::string os_error_text(int err) { return std::generic_category().message(err); }

namespace {

std::string last_error() { return os_error_text(errno); }

// The slave of `master`, opened close-on-exec and without making it anyone's
// controlling terminal. TIOCGPTPEER opens it through the master itself, so no
// path lookup can hand us a different device.
int open_slave(int master) {
    int fd = ::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || (errno != EINVAL && errno != ENOTTY)) return fd;
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) return -1;
    return ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

std::optional<PtyPair> open_pty_pair(std::uint16_t rows, std::uint16_t cols, std::string& error) {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
        error = last_error();
        return std::nullopt;
    }
    UniqueFd slave(open_slave(master.get()));
    if (!slave) {
        error = last_error();
        return std::nullopt;
    }
    struct winsize size{};
    size.ws_row = rows;
    size.ws_col = cols;
    if (::ioctl(slave.get(), TIOCSWINSZ, &size) != 0) {
        error = last_error();
        return std::nullopt;
    }
    return PtyPair{std::make_unique<PtyMaster>(std::move(master)), std::move(slave)};
}

bool PtyMaster::resize(std::uint16_t rows, std::uint16_t cols, std::string& error) {
    struct winsize size{};
    size.ws_row = rows;
    size.ws_col = cols;
    if (::ioctl(fd_.get(), TIOCSWINSZ, &size) != 0) {
        error = last_error();
        return false;
    }
    return true;
}

std::optional<UniqueFd> PtyMaster::clone_reader(std::string& error) {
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
    writer_taken_ = true;
    return std::make_unique<PtyWriter>(std::move(fd));
}

bool PtyWriter::write_all(std::string_view bytes, std::string& error) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            error = last_error();
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool PtyWriter::flush(std::string&) { return true; }

PtyWriter::~PtyWriter() {
    if (!fd_) return;
    std::string ignored;
    std::string tail = "\n";
    struct termios attrs{};
    if (::tcgetattr(fd_.get(), &attrs) == 0 && attrs.c_cc[VEOF] != _POSIX_VDISABLE)
        tail.push_back(static_cast<char>(attrs.c_cc[VEOF]));
    write_all(tail, ignored);
}

}  // namespace borvane
