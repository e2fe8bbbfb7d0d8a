// Host events on their way to the page.
//
// The page takes its events from a socket pair whose other end the host hands
// to the page's web process, where the page extension (src/page) gives each
// batch to the page (see core/page_channel.hpp). The host's end is served
// from a thread of its own: neither the window's main thread nor WebKit's
// script messages carry events, and no port is opened for them. A message
// handed over the bridge cost the main thread and the web process about a
// millisecond, and a WebSocket's every message crossed WebKit's network
// process as well; during a flood of terminal output that was most of the
// CPU spent.
//
// The host sends one batch (see EventQueue) and the next only once the page
// has taken it (the terminal widget holds it while it is behind), so the host
// sends nothing faster than the page takes it; a page that takes nothing for
// a while is left behind rather than holding the program that writes. Events never travel as script
// text: every distinct script the page evaluates is compiled and kept by the
// engine, and a long run of output grew the web process by hundreds of
// megabytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <webkit2/webkit2.h>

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

    // Main thread: hands the page in `view` a new socket for its events (the
    // one before it is closed, and a batch it had not taken yet is lost with
    // it). `done` learns, on the main thread, that the page took it, or why
    // there is none.
    void connect_page(WebKitWebView* view, std::function<void(Reply)> done);

    // The page is gone for good: drop what waits and release the producers.
    void close();

    struct Server;

private:
    void wake(bool needed);

    EventQueue queue_;
    std::once_flag started_;
    std::atomic<Server*> server_{nullptr};
};

// The one emitter of the window; lives as long as the process.
ShellEmitter& emitter();

}  // namespace borvane
