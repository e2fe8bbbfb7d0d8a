/*
 * Queues events for a consumer that takes them in batches. push stores an event as
 * ["name",payload]. push_text stores the head [length,"name"] and keeps the raw text apart, to
 * follow the batch's JSON after a newline. add counts the bytes of each entry into pending_, and a
 * caller that may wait blocks while pending_ is at max_pending. take_batch drains entries and
 * marks the batch in flight until finished() is called. close drops everything and wakes the
 * waiters.
 */
#include "util/event_queue.hpp"

#include <utility>

namespace borvane {

bool EventQueue::push(std::string_view event, std::string payload_json, bool may_wait, Generation generation,
                      std::uint64_t session) {
    Entry entry;
    entry.json.reserve(event.size() + payload_json.size() + 5);
    entry.json += "[\"";
    entry.json += event;  // event names are fixed kebab-case words
    entry.json += "\",";
    entry.json += payload_json;
    entry.json += ']';
    entry.generation = std::move(generation);
    entry.session = session;
    return add(std::move(entry), may_wait);
}

namespace {

// The length of valid UTF-8 `text` in UTF-16 code units, as the page's
// strings count it: one per character, two for one beyond the first plane.
std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Lead bytes are counted and continuation bytes skipped, so "é" (2 bytes) gives 1.
        if ((byte & 0xC0) != 0x80) ++units;
        // A 4-byte lead adds a second unit for the surrogate pair, so a 4-byte character gives 2.
        if (byte >= 0xF0) ++units;
    }
    return units;
}

}  // namespace

bool EventQueue::push_text(std::string_view event, std::string text, bool may_wait, Generation generation,
                           std::uint64_t session) {
    Entry entry;
    entry.json = '[' + std::to_string(utf16_length(text)) + ",\"";
    entry.json += event;
    entry.json += "\"]";
    entry.text = std::move(text);
    entry.generation = std::move(generation);
    entry.session = session;
    return add(std::move(entry), may_wait);
}

bool EventQueue::add(Entry entry, bool may_wait) {
    std::unique_lock<std::mutex> g(lock_);
    if (may_wait) space_.wait(g, [this] { return pending_ < limits_.max_pending || closed_; });
    if (closed_) return false;
    pending_ += entry.json.size() + entry.text.size();
    queue_.push_back(std::move(entry));
    // True only when no batch is in flight and no wake is pending: the caller must then wake the
    // consumer, and later adds return false until take_batch clears woken_.
    if (in_flight_ || woken_) return false;
    woken_ = true;
    return true;
}

std::optional<std::string> EventQueue::take_batch() {
    std::string batch;
    std::string texts;
    {
        std::lock_guard<std::mutex> g(lock_);
        woken_ = false;
        if (in_flight_) return std::nullopt;
        const std::size_t before = pending_;
        batch += '[';
        while (!queue_.empty()) {
            Entry& next = queue_.front();
            const std::size_t size = next.json.size() + next.text.size();
            if (!next.stale()) {
                const bool first = batch.size() == 1;
                // The head needs a newline after it only if some text, earlier or this one, will
                // follow the JSON.
                const std::size_t feed = texts.empty() && next.text.empty() ? 0 : 1;  // ends the head
                // The size counted is the batch so far, the texts, a comma, this entry, the
                // closing ']' and that newline. The first entry always goes in, even when it alone
                // exceeds batch_bytes.
                if (!first && batch.size() + texts.size() + 1 + size + 1 + feed > limits_.batch_bytes) break;
                if (!first) batch += ',';
                batch += next.json;
                texts += next.text;
            }
            // Stale entries are dropped without being sent, but their bytes are still freed.
            pending_ -= size;
            queue_.pop_front();
        }
        if (pending_ != before) space_.notify_all();
        // When every entry was stale nothing is sent, and no batch is marked in flight.
        if (batch.size() == 1) return std::nullopt;
        batch += ']';
        in_flight_ = true;
    }
    if (!texts.empty()) {
        batch += '\n';
        batch += texts;
    }
    return batch;
}

void EventQueue::finished() {
    std::lock_guard<std::mutex> g(lock_);
    in_flight_ = false;
}

void EventQueue::close() {
    {
        std::lock_guard<std::mutex> g(lock_);
        closed_ = true;
        queue_.clear();
        pending_ = 0;
    }
    space_.notify_all();
}

std::size_t EventQueue::pending_bytes() {
    std::lock_guard<std::mutex> g(lock_);
    return pending_;
}

}  // namespace borvane
