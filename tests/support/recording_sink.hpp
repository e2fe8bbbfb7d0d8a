// The event sink of the tests: records every event and wakes the waiters.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/event_sink.hpp"

namespace borvane::testing {

struct Event {
    std::string name;
    std::string payload;
    std::chrono::steady_clock::time_point at;  // when it was emitted
};

// Keeps every event it is given, for tests to read and wait on.
class RecordingSink : public EventSink {
public:
    void emit(std::string_view event, std::string payload_json) override {
        std::lock_guard<std::mutex> g(mu_);
        events_.push_back({std::string(event), std::move(payload_json), std::chrono::steady_clock::now()});
        cv_.notify_all();
    }

    std::vector<Event> events() {
        std::lock_guard<std::mutex> g(mu_);
        return events_;
    }
    // Decoded text of every `pty-data` piece, in order.
    std::vector<std::string> pieces() {
        std::vector<std::string> out;
        for (const auto& e : events())
            if (e.name == "pty-data") out.push_back(nlohmann::json::parse(e.payload).get<std::string>());
        return out;
    }
    std::string text() {
        std::string out;
        for (const auto& p : pieces()) out += p;
        return out;
    }
    std::vector<nlohmann::json> exits() {
        std::vector<nlohmann::json> out;
        for (const auto& e : events())
            if (e.name == "pty-exit") out.push_back(nlohmann::json::parse(e.payload));
        return out;
    }

    // Waits until `done` holds; the limit only keeps a broken build from
    // hanging the suite.
    bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock<std::mutex> g(mu_);
        while (true) {
            const std::size_t seen = events_.size();
            g.unlock();
            if (done()) return true;
            g.lock();
            if (!cv_.wait_until(g, deadline, [&] { return events_.size() != seen; })) return false;
        }
    }
    bool wait_text(const std::string& needle) {
        return wait_for([&] { return text().find(needle) != std::string::npos; });
    }
    bool wait_exit() {
        return wait_for([&] { return !exits().empty(); });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

}  // namespace borvane::testing
