// Where host events leave for the interface. The program's sink queues them
// to the main thread; tests use a recording sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace borvane {

class EventSink {
public:
    virtual ~EventSink() = default;
    // Thread-safe. `payload_json` is the serialised JSON payload. Events
    // emitted from one thread arrive in the order they were emitted.
    virtual void emit(std::string_view event, std::string payload_json) = 0;

    // An event of one terminal session: it is delivered only while
    // `generation` still equals `session`. A sink that queues events checks
    // again when it sends them, so a stop silences what is still queued.
    virtual void emit_for_session(std::string_view event, std::string payload_json,
                                  std::shared_ptr<const std::atomic<std::uint64_t>> generation, std::uint64_t session) {
        if (generation->load() == session) emit(event, std::move(payload_json));
    }

    // The same, for an event whose payload is one string (`text`, valid
    // UTF-8): a sink may carry it as it is, without escaping it into JSON.
    virtual void emit_text_for_session(std::string_view event, std::string text,
                                       std::shared_ptr<const std::atomic<std::uint64_t>> generation,
                                       std::uint64_t session) {
        if (generation->load() == session) emit_for_session(event, nlohmann::json(text).dump(), generation, session);
    }
};

}  // namespace borvane
