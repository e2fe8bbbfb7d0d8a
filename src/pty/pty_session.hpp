// The one terminal session record.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace borvane {

class PtyChild;
class PtyWriter;
class PtyMaster;
class OutputBacklog;

// Holds the current session's child; shared with every reader thread.
struct ChildSlot {
    std::mutex lock;
    std::unique_ptr<PtyChild> child;
    ChildSlot();
    ~ChildSlot();
};

struct PtySession {
    std::shared_ptr<ChildSlot> child;
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::unique_ptr<PtyWriter> writer;
    std::unique_ptr<PtyMaster> master;
    // What the page said the current session runs; nothing once stopped.
    std::optional<std::string> run;
    // The current session's newest output, for a page that lost its process;
    // shared with the reader and the window's hook.
    std::shared_ptr<OutputBacklog> output;

    // An empty slot, a counter at 0, no writer, no master.
    PtySession();
    ~PtySession();
    PtySession(PtySession&&) noexcept;
    PtySession& operator=(PtySession&&) noexcept;
};

// The terminal session behind its lock.
struct LockedSession {
    std::mutex lock;
    PtySession session;
};

}  // namespace borvane
