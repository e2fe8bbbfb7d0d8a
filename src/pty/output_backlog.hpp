// The newest part of the current session's output, kept for a page that lost
// its process: the page loaded in its place takes the run back (see
// pty_current_run) and shows this first, so its terminal and its readings
// (a training's step, a recording's phase) are there at once instead of
// after the script's next line, which may be minutes away.
//
// While the page is away the session's output goes here only, not to the
// event queue: what it would have queued is exactly what the page loaded next
// gets in one piece, and nothing of it arrives twice. Once handed over, output
// flows as events again. A page that never lost its process is given nothing:
// it has shown every piece already.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/event_sink.hpp"

namespace borvane {

// What a page that takes a run back is handed.
struct KeptOutput {
    std::string text;
    // `text` begins with the session's first output: nothing of it was left out.
    bool from_start = false;
};

class OutputBacklog {
public:
    struct Limits {
        // About what the page's terminal keeps (1000 lines of scroll-back),
        // and small enough to hand over in one answer.
        std::size_t bytes = 256 * 1024;
        std::size_t lines = 1000;
    };

    OutputBacklog() = default;
    explicit OutputBacklog(Limits limits) : limits_(limits) {}

    // A new session starts: nothing kept, nothing owed.
    void begin(std::uint64_t session);
    // The session is stopped: its events still queued are dropped.
    void end();

    // The reader: one piece of `session`'s output (valid UTF-8). Kept, and
    // emitted as `pty-data` unless the page is away.
    void add(std::uint64_t session, std::string_view text, EventSink& events);
    // The reader: `session`'s end (`pty-exit` payload). Emitted unless the
    // page is away; then it follows the handover.
    void finish(std::uint64_t session, std::string exit_payload, EventSink& events);

    // The page's process is gone: nothing more is sent until the page loaded
    // next takes the output (what is queued for the lost one is dropped).
    void page_lost();

    // Whether `session` is owed to a page that lost its process, and ended
    // without that page (or its successor) having seen the end.
    bool ended_while_away(std::uint64_t session);
    // That end (its `pty-exit` payload), when there is one.
    std::optional<std::string> end_while_away(std::uint64_t session);

    // Called (on the reader's thread, no lock held) each time a session ends
    // while the page is away: what stands in for the page may show it.
    void on_end_while_away(std::function<void()> listener);

    // The page that takes `session` back: the kept output when it is owed one
    // (once), else nothing. From here on output is sent again, and an end
    // that came while the page was away is emitted behind it.
    std::optional<KeptOutput> hand_over(std::uint64_t session, EventSink& events);

    // The kept text as it would be handed over (for tests and figures).
    std::string kept();

private:
    // The kept text as handed over, and whether it starts at the session's start.
    KeptOutput trimmed() const;
    void emit_held_end(EventSink& events);

    Limits limits_;
    std::mutex lock_;
    std::uint64_t session_ = 0;  // 0: no session
    std::string text_;
    // Some of the session's output was dropped from the front of `text_`.
    bool cut_ = false;
    bool away_ = false;
    std::function<void()> end_listener_;
    std::optional<std::string> end_;  // the session's pty-exit payload, once it ended
    // Tags the events sent: moved on by every start, stop and lost page, so
    // that what a lost page had queued is dropped before it is sent.
    std::shared_ptr<std::atomic<std::uint64_t>> epoch_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace borvane
