// Host events on their way to the page.
//
// The page takes its events over a WebSocket on the loopback, served from a
// thread of the host's own: neither the window's main thread nor WebKit's
// script messages carry them. Each message handed over the bridge costs the
// main thread and the web process about a millisecond, which during a flood
// of terminal output was most of the CPU spent and kept the page from
// answering; a socket's message costs a fraction of that and leaves the main
// thread free.
//
// The page asks the bridge for the address, which carries a key made at
// start (only the application's own page is answered), and connects under a
// name of its own. The host sends one batch (see EventQueue) and the next
// only once the page says "next", after its listeners have taken the batch
// (the terminal widget holds it while it is behind), so the host sends
// nothing faster than the page takes it. Events never travel as script
// text: every distinct script the page evaluates is compiled and kept by the
// engine, and a long run of output grew the web process by hundreds of
// megabytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/event_sink.hpp"
#include "core/reply.hpp"
#include "shell/event_queue.hpp"

namespace borvane {

class ShellEmitter final : public EventSink {
public:
    void emit(std::string_view event, std::string payload_json) override;
    void emit_for_session(std::string_view event, std::string payload_json,
                          std::shared_ptr<const std::atomic<std::uint64_t>> generation, std::uint64_t session) override;
    void emit_text_for_session(std::string_view event, std::string text,
                               std::shared_ptr<const std::atomic<std::uint64_t>> generation,
                               std::uint64_t session) override;

    // Main thread: where the page connects for its events (a ws:// address
    // with this run's key), starting the socket the first time; or why there
    // is none.
    Reply address();

    // The page is gone for good: drop what waits and release the producers.
    void close();

    struct Server;

private:
    void wake(bool needed);

    EventQueue queue_;
    std::once_flag started_;
    Reply address_;
    std::atomic<Server*> server_{nullptr};
};

// The one emitter of the window; lives as long as the process.
ShellEmitter& emitter();

}  // namespace borvane
