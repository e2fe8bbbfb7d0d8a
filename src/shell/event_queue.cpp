#include "shell/event_queue.hpp"

#include <utility>
#include <vector>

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
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

}  // namespace

bool EventQueue::push_text(std::string_view event, std::string text, bool may_wait, Generation generation,
                           std::uint64_t session) {
    Entry entry;
    entry.json = event;
    entry.units = utf16_length(text);
    entry.pushed_as_text = true;
    entry.text = std::move(text);
    entry.generation = std::move(generation);
    entry.session = session;
    return add(std::move(entry), may_wait);
}

bool EventQueue::add(Entry entry, bool may_wait) {
    std::unique_lock<std::mutex> g(lock_);
    if (may_wait) space_.wait(g, [this] { return pending_ < limits_.max_pending || closed_; });
    if (closed_) return false;
    pending_ += entry.size();
    queue_.push_back(std::move(entry));
    if (in_flight_ || woken_) return false;
    woken_ = true;
    return true;
}

std::optional<std::string> EventQueue::take_batch() {
    // The head's items, each as it will be written; a text item keeps its
    // length open while the texts after it of the same event and session
    // join it, so a run of output reaches the page as one piece.
    struct Item {
        bool text = false;
        std::string json;  // a JSON event's whole item, a text event's name
        std::size_t units = 0;
        Generation generation;
        std::uint64_t session = 0;
        bool continued_by(const Entry& e) const {
            return text && e.is_text() && json == e.json && session == e.session && generation == e.generation;
        }
    };
    std::vector<Item> items;
    std::string texts;
    {
        std::lock_guard<std::mutex> g(lock_);
        woken_ = false;
        if (in_flight_) return std::nullopt;
        const std::size_t before = pending_;
        std::size_t head = 2;  // the head's brackets
        while (!queue_.empty()) {
            Entry& next = queue_.front();
            const std::size_t entry_size = next.size();
            if (!next.stale()) {
                const bool joins = !items.empty() && items.back().continued_by(next);
                const std::size_t feed = texts.empty() && next.is_text() ? 1 : 0;  // ends the head
                const std::size_t grows = joins ? next.text.size() : next.head_size() + 1 + feed + next.text.size();
                if (!items.empty() && head + texts.size() + grows > limits_.batch_bytes) break;
                if (!joins) head += next.head_size() + 1 + feed;
                texts += next.text;
                if (joins) items.back().units += next.units;
                else
                    items.push_back(
                        {next.is_text(), std::move(next.json), next.units, std::move(next.generation), next.session});
            }
            pending_ -= entry_size;
            queue_.pop_front();
        }
        if (pending_ != before) space_.notify_all();
        if (items.empty()) return std::nullopt;
        in_flight_ = true;
    }
    std::string batch = "[";
    for (const Item& item : items) {
        if (batch.size() > 1) batch += ',';
        if (item.text) {
            batch += '[' + std::to_string(item.units) + ",\"";
            batch += item.json;  // event names are fixed kebab-case words
            batch += "\"]";
        } else {
            batch += item.json;
        }
    }
    batch += ']';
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
