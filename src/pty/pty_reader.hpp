// The reader of one terminal session: turns the child's output into
// `pty-data` events and its end into one `pty-exit` event.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/event_sink.hpp"
#include "pty/output_backlog.hpp"
#include "pty/pty_session.hpp"
#include "util/unique_fd.hpp"

namespace borvane {

struct PtyReaderArgs {
    std::shared_ptr<EventSink> events;
    UniqueFd master;  // the reader's own handle of the master side
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::shared_ptr<ChildSlot> child;
    std::uint64_t session_id = 0;
    // Where the output and the end go on their way to the page; without it
    // they are emitted directly.
    std::shared_ptr<OutputBacklog> output;
    // Readable once the child has exited (none: only the end of output ends
    // the session), and the child's run as the session keeper knows it (0:
    // none).
    UniqueFd exit_event;
    std::uint64_t run = 0;
};

// Reads until the end of output; while the session is current emits every
// piece of text and finally the child's exit code. Once the child has
// exited, processes it left holding the terminal keep the session for a
// moment at most: their later output is not the run's. Before the exit is
// reported, whatever the run left behind is ended. Returns when the exit is
// reported, or as soon as the session is found to be no longer current.
void run_pty_reader(PtyReaderArgs args);

// Runs run_pty_reader on a detached thread of its own.
void start_pty_reader(PtyReaderArgs args);

// Emits `text` (valid UTF-8) as a `pty-data` event of session `session_id`;
// a failure is ignored.
void emit_pty_data(EventSink& events, std::string_view text,
                   const std::shared_ptr<std::atomic<std::uint64_t>>& generation, std::uint64_t session_id);

}  // namespace borvane
