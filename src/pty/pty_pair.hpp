// The pseudo-terminal pair: the master side the host keeps, its writer and
// read handles, and the slave side a child is started on. Every descriptor
// is created close-on-exec, so no other program started by the host (from
// any thread) inherits a side of the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <mutex>
#include <thread>

#include "util/unique_fd.hpp"

namespace borvane {

// Writes keys to the child's terminal input. The master side never blocks:
// a child that does not read its input would otherwise hold whoever writes.
// Input is queued and handed to the terminal, in order, by a thread of the
// writer's own as fast as the terminal takes it; that thread holds no lock
// of the session while it waits.
class PtyWriter {
public:
    // Past this much input still waiting, more is refused.
    static constexpr std::size_t kMaxQueued = 4 * 1024 * 1024;

    explicit PtyWriter(UniqueFd fd);
    // Drops what is still queued, then sends a line feed and the terminal's
    // end-of-file character (when it has one) and closes the descriptor;
    // errors are ignored.
    ~PtyWriter();
    PtyWriter(const PtyWriter&) = delete;
    PtyWriter& operator=(const PtyWriter&) = delete;

    // Queues every byte after what is already queued and returns at once.
    // False with the reason in `error`, queuing nothing, when the queue
    // would grow past kMaxQueued.
    bool queue(std::string_view bytes, std::string& error);
    // Drops whatever is still queued; later bytes can be queued again.
    void discard_queued();
    // Writes what the terminal takes right now, without waiting (for the
    // keys of a stop). False with the system's reason in `error`.
    bool write_all(std::string_view bytes, std::string& error);
    // Bytes queued and not yet taken by the terminal.
    std::size_t queued();

private:
    void run();
    void wake();

    UniqueFd fd_;
    UniqueFd wake_;  // an event counter that interrupts the thread's waits
    std::mutex lock_;
    std::deque<std::string> queue_;  // only the thread pops; it alone reads the front unlocked
    std::size_t queued_ = 0;
    bool stopping_ = false;
    std::thread thread_;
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

}  // namespace borvane
