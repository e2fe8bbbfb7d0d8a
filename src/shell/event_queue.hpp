// Host events on their way to the page, free of GTK and WebKit so that it is
// tested without a display. Producers on any thread add events;
// one consumer (the event socket's thread) takes them in batches, with at most
// one batch in flight: what arrives meanwhile joins the next batch, so a flood
// of terminal output reaches the page at the pace the page takes it instead of
// starving it. Producers that may wait are held while too much is queued,
// which in turn pauses the terminal reader and so the program writing.
//
// Events of a terminal session carry the session's counter and id: once the
// counter has moved on (a stop or a replacing start began), its queued events
// are dropped when the next batch is made, whichever thread stopped it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace borvane {

class EventQueue {
public:
    using Generation = std::shared_ptr<const std::atomic<std::uint64_t>>;

    struct Limits {
        // A batch is at most this long unless one event alone is longer: it
        // bounds what of a stopped session may still be on its way. Larger
        // batches cost less CPU per byte (each message has a price in every
        // process it passes), but the page takes each in one go: at 128 KiB
        // and more its answer time during a flood doubled.
        std::size_t batch_bytes = 60 * 1024;
        // Producers that may wait are held while this much waits to be sent.
        std::size_t max_pending = 1024 * 1024;
    };

    EventQueue() = default;
    explicit EventQueue(Limits limits) : limits_(limits) {}

    // Adds one event (`payload_json` is serialised JSON). With `may_wait` the
    // caller is held while the queue is full; the consumer's own thread must
    // never wait on itself. `generation` and `session` tag an event of one
    // terminal session (no counter: untagged). Returns true when the consumer
    // must be woken to send (nothing in flight and no wake-up pending).
    bool push(std::string_view event, std::string payload_json, bool may_wait, Generation generation = nullptr,
              std::uint64_t session = 0);

    // The same for an event whose payload is one string, `text` (valid
    // UTF-8): it travels as it is, not escaped into JSON.
    bool push_text(std::string_view event, std::string text, bool may_wait, Generation generation = nullptr,
                   std::uint64_t session = 0);

    // Consumer: the next batch, leaving out the events of ended sessions. Its
    // head is a JSON array with one item per event in order: [name, payload]
    // for an event pushed as JSON, [length, name] for one pushed as text, where
    // text events in a row of one name and session join into one item. When
    // there are text events, a line feed follows the head and then their
    // texts back to back, each `length` UTF-16 code units long (the page cuts
    // them from one string). None while a batch is in
    // flight or nothing is left; otherwise the batch is in flight from here
    // until finished().
    std::optional<std::string> take_batch();

    // Consumer: the page has taken the batch in flight (or lost it).
    void finished();

    // The page is gone for good: drop what waits, release every producer and
    // accept nothing more.
    void close();

    // Bytes queued and not yet taken (for tests and figures).
    std::size_t pending_bytes();

private:
    struct Entry;
    bool add(Entry entry, bool may_wait);

    struct Entry {
        std::string json;       // ["name",payload]; for an event pushed as text, its name
        std::string text;       // the payload of an event pushed as text
        std::size_t units = 0;  // its length in UTF-16 code units
        bool pushed_as_text = false;
        Generation generation;
        std::uint64_t session = 0;
        bool is_text() const { return pushed_as_text; }
        bool stale() const { return generation && generation->load() != session; }
        // Its item in a batch's head, at most: [units,"name"].
        std::size_t head_size() const { return is_text() ? json.size() + 24 : json.size(); }
        std::size_t size() const { return head_size() + text.size(); }
    };

    Limits limits_;
    std::mutex lock_;
    std::condition_variable space_;
    std::deque<Entry> queue_;
    std::size_t pending_ = 0;
    bool in_flight_ = false;
    bool woken_ = false;
    bool closed_ = false;
};

}  // namespace borvane
