// Host events on their way to the page, free of GTK and WebKit so that it is
// tested without a display. Producers on any thread add events;
// one consumer (the event socket's thread) takes them in batches, with at most
// one batch in flight: what arrives meanwhile joins the next batch, so a flood
// of terminal output reaches the page at the pace the page takes it instead of
// starving it. Producers of text that may wait are held while too much is
// queued, which in turn pauses the terminal reader and so the program
// writing, but never for longer than `patience`: a page that takes nothing
// for that long is behind, and until it takes a batch again text is queued
// without waiting and only the newest of it is kept (`behind_keep` bytes and
// `behind_keep_lines` lines at most).
// What is left out of a session's text becomes one event in its place,
// "<name>-left-out" with {"bytes": how many bytes of text}, so the page can
// say so where the gap is.
//
// Other events (a download's progress) are few; they never wait, and those
// of no session go out ahead of queued text.
//
// Events of a terminal session carry the session's counter and id: once the
// counter has moved on (a stop or a replacing start began), its queued events
// are dropped when the next batch is made, whichever thread stopped it.
#pragma once

#include <atomic>
#include <chrono>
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
        // Producers of text that may wait are held while this much waits to
        // be sent.
        std::size_t max_pending = 1024 * 1024;
        // For at most this long: the program writing must not stand still
        // for a page that has stopped (its control loop would).
        std::chrono::milliseconds patience{2000};
        // While the page is behind, the newest text kept for it: enough for
        // the end of any run to show, little beside the host's own memory.
        std::size_t behind_keep = 4 * 1024 * 1024;
        // And this many lines: the page's terminal keeps 1000 and exports
        // the last 500, where the note of the gap before them must still be.
        std::size_t behind_keep_lines = 400;
    };

    EventQueue() = default;
    explicit EventQueue(Limits limits) : limits_(limits) {}

    // Adds one event (`payload_json` is serialised JSON); it never waits.
    // `generation` and `session` tag an event of one terminal session (no
    // counter: untagged). Returns true when the consumer
    // must be woken to send (nothing in flight and no wake-up pending).
    bool push(std::string_view event, std::string payload_json, Generation generation = nullptr,
              std::uint64_t session = 0);

    // The same for an event whose payload is one string, `text` (valid
    // UTF-8): it travels as it is, not escaped into JSON. With `may_wait` the
    // caller is held while the queue is full, up to `patience`; the
    // consumer's own thread must never wait on itself.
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

    // Consumer: the page has taken the batch in flight (or lost it); a page
    // that was behind answers again.
    void finished();

    // The page is gone for good: drop what waits, release every producer and
    // accept nothing more.
    void close();

    // Bytes queued and not yet taken (for tests and figures).
    std::size_t pending_bytes();

    // Whether the page is behind (for tests).
    bool behind();

private:
    struct Entry;
    bool add(Entry entry, bool may_wait);
    bool leave_out_oldest_text();
    void leave_out(std::size_t at, std::size_t bytes);

    struct Entry {
        std::string json;       // ["name",payload]; for text and notes, the text's event name
        std::string text;       // the payload of an event pushed as text
        std::size_t units = 0;  // its length in UTF-16 code units
        std::size_t lines = 0;  // its line feeds
        bool pushed_as_text = false;
        std::uint64_t left_out = 0;  // a note in place of text left out: its bytes
        Generation generation;
        std::uint64_t session = 0;
        bool is_text() const { return pushed_as_text; }
        bool is_note() const { return left_out > 0; }
        bool stale() const { return generation && generation->load() != session; }
        // Its item in a batch's head, at most: [units,"name"], or
        // ["name-left-out",{"bytes":N}].
        std::size_t head_size() const {
            return is_text() ? json.size() + 24 : is_note() ? json.size() + 45 : json.size();
        }
        std::size_t size() const { return head_size() + text.size(); }
    };

    Limits limits_;
    std::mutex lock_;
    std::condition_variable space_;
    std::deque<Entry> queue_;
    std::deque<Entry> untagged_;  // JSON events of no session: they go first
    std::size_t pending_ = 0;
    std::size_t lines_ = 0;  // line feeds of the text in queue_
    bool behind_ = false;
    bool in_flight_ = false;
    bool woken_ = false;
    bool closed_ = false;
};

}  // namespace borvane
