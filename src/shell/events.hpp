// Host events on their way to the page.
//
// The page half keeps one request for the next batch of events (see
// EventQueue) open as an unanswered message to the host; the host answers it
// when events wait. Events never travel as script text: every distinct script
// the page evaluates is compiled and kept by the engine, and a long run of
// output grew the web process by hundreds of megabytes. The page asks again
// only once its listeners have taken the batch (the terminal widget holds it
// while it is behind), so the host sends nothing faster than the page takes
// it. A message's answer is one string handed over whole, which costs the
// host less than a response of the application's scheme read in chunks.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <deque>
#include <string>

#include "core/event_sink.hpp"
#include "shell/event_queue.hpp"
#include "shell/gobject_ref.hpp"

namespace borvane {

class ShellEmitter final : public EventSink {
public:
    void emit(std::string_view event, std::string payload_json) override;
    void emit_for_session(std::string_view event, std::string payload_json,
                          std::shared_ptr<const std::atomic<std::uint64_t>> generation, std::uint64_t session) override;
    void emit_text_for_session(std::string_view event, std::string text,
                               std::shared_ptr<const std::atomic<std::uint64_t>> generation,
                               std::uint64_t session) override;

    // Main thread: the document named `page` asks for the next batch, so it
    // has taken the last. A new name is a new document, which takes over; a
    // document that was taken over is told to stop asking (null).
    void pull(WebKitScriptMessageReply* reply, JSCContext* ctx, const std::string& page);

    // The page is gone for good: drop what waits and release the producers.
    void close();

    // The page's process ended: its request and the batch it held are lost.
    void reset();

private:
    void wake(bool needed);
    void send();
    void drop_waiting(bool stop);
    void answer(std::string batch);
    void reply_with(GObjectRef<JSCValue> value);

    static constexpr std::size_t kReplacedKept = 16;

    EventQueue queue_;
    // Main thread only.
    ScriptReply waiting_;
    GObjectRef<JSCContext> context_;
    std::string page_;                  // the document served
    std::deque<std::string> replaced_;  // documents it took over from
};

// The one emitter of the window; lives as long as the process.
ShellEmitter& emitter();

}  // namespace borvane
