// The pseudo-terminal pair: the master side the host keeps, its writer and
// read handles, and the slave side a child is started on. Every descriptor
// is created close-on-exec, so no other program started by the host (from
// any thread) inherits a side of the terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pty/unique_fd.hpp"

namespace borvane {

// Writes keys to the child's terminal input.
class PtyWriter {
public:
    explicit PtyWriter(UniqueFd fd) : fd_(std::move(fd)) {}
    // Sends a line feed and the terminal's end-of-file character (when it
    // has one), then closes the descriptor; errors are ignored.
    ~PtyWriter();
    PtyWriter(const PtyWriter&) = delete;
    PtyWriter& operator=(const PtyWriter&) = delete;

    // Writes every byte. False with the system's reason in `error`.
    bool write_all(std::string_view bytes, std::string& error);
    // Nothing is buffered on our side: the bytes are with the terminal once
    // write_all returns.
    bool flush(std::string& error);

private:
    UniqueFd fd_;
};

class PtyMaster {
public:
    explicit PtyMaster(UniqueFd fd) : fd_(std::move(fd)) {}

    // Sets the terminal size; the child gets SIGWINCH.
    bool resize(std::uint16_t rows, std::uint16_t cols, std::string& error);
    // An independent read handle of the master side.
    std::optional<UniqueFd> clone_reader(std::string& error);
    // The master's input writer; there is only one.
    std::unique_ptr<PtyWriter> take_writer(std::string& error);

    int fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
    bool writer_taken_ = false;
};

struct PtyPair {
    std::unique_ptr<PtyMaster> master;
    UniqueFd slave;
};

// Opens a pair of the given size (no pixel size). False with the system's
// reason in `error`.
std::optional<PtyPair> open_pty_pair(std::uint16_t rows, std::uint16_t cols, std::string& error);

// The system's text for an errno value.
std::string os_error_text(int err);

}  // namespace borvane
