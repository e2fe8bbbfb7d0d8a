// Where host events leave for the interface. The program's sink queues them
// to the main thread; tests use a recording sink.
#pragma once

#include <string>
#include <string_view>

namespace borvane {

class EventSink {
public:
    virtual ~EventSink() = default;
    // Thread-safe. `payload_json` is the serialised JSON payload. Events
    // emitted from one thread arrive in the order they were emitted.
    virtual void emit(std::string_view event, std::string payload_json) = 0;
};

}  // namespace borvane
