/*
 * Turns errno values into the generic category's message and writes a whole buffer to a
 * descriptor. Interrupted writes are retried and partial ones resumed from where they stopped.
 */
#include "util/errors.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace borvane {

std::string os_error_text(int err) { return std::generic_category().message(err); }

MaybeError write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error_text(errno);
        // A write that moves nothing would otherwise repeat forever.
        if (n == 0) return "failed to write whole buffer";
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

}  // namespace borvane
