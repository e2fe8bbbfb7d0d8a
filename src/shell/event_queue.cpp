#include "shell/event_queue.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace borvane {

bool EventQueue::push(std::string_view event, std::string payload_json, Generation generation, std::uint64_t session) {
    Entry entry;
    entry.json.reserve(event.size() + payload_json.size() + 5);
    entry.json += "[\"";
    entry.json += event;  // event names are fixed kebab-case words
    entry.json += "\",";
    entry.json += payload_json;
    entry.json += ']';
    entry.generation = std::move(generation);
    entry.session = session;
    return add(std::move(entry), false);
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
    entry.lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    entry.pushed_as_text = true;
    entry.text = std::move(text);
    entry.generation = std::move(generation);
    entry.session = session;
    return add(std::move(entry), may_wait);
}

bool EventQueue::add(Entry entry, bool may_wait) {
    std::unique_lock<std::mutex> g(lock_);
    if (may_wait && !behind_) {
        const bool room = space_.wait_for(g, limits_.patience,
                                          [this] { return pending_ < limits_.max_pending || closed_ || behind_; });
        if (!room) behind_ = true;
    }
    if (closed_) return false;
    pending_ += entry.size();
    lines_ += entry.lines;
    if (!entry.is_text() && !entry.generation) untagged_.push_back(std::move(entry));
    else queue_.push_back(std::move(entry));
    if (behind_)
        while ((pending_ > limits_.behind_keep || lines_ > limits_.behind_keep_lines) && leave_out_oldest_text()) {
        }
    if (in_flight_ || woken_) return false;
    woken_ = true;
    return true;
}

// Leaves out the oldest queued text: a whole entry, or only the lines of it
// that are too many. False when no text is left: other events are few and
// never left out.
bool EventQueue::leave_out_oldest_text() {
    const auto text = std::find_if(queue_.begin(), queue_.end(), [](const Entry& e) { return e.is_text(); });
    if (text == queue_.end()) return false;
    std::size_t bytes = text->text.size();
    if (pending_ <= limits_.behind_keep && lines_ - text->lines < limits_.behind_keep_lines) {
        // Its last lines are still to be kept: up to the line feed that ends
        // the last line too many.
        std::size_t too_many = lines_ - limits_.behind_keep_lines;
        bytes = 0;
        while (too_many-- > 0) bytes = text->text.find('\n', bytes) + 1;
    }
    leave_out(static_cast<std::size_t>(text - queue_.begin()), bytes);
    return true;
}

// Takes the first `bytes` of the text queued at `at` out; what a session lost
// becomes one note in its place (joined to the note before it, of the same
// gap).
void EventQueue::leave_out(std::size_t at, std::size_t bytes) {
    Entry& text = queue_[at];
    const bool stale = text.stale();
    Entry note;
    note.json = text.json;
    note.left_out = bytes;
    note.generation = text.generation;
    note.session = text.session;
    pending_ -= text.size();
    lines_ -= text.lines;
    if (bytes == text.text.size()) {
        queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
        text.text.erase(0, bytes);
        text.units = utf16_length(text.text);
        text.lines = static_cast<std::size_t>(std::count(text.text.begin(), text.text.end(), '\n'));
        pending_ += text.size();
        lines_ += text.lines;
    }
    if (stale || bytes == 0) return;
    if (at > 0) {
        Entry& before = queue_[at - 1];
        if (before.is_note() && before.json == note.json && before.generation == note.generation &&
            before.session == note.session) {
            before.left_out += bytes;
            return;
        }
    }
    pending_ += note.size();
    queue_.insert(queue_.begin() + static_cast<std::ptrdiff_t>(at), std::move(note));
}

namespace {

// A note's item: ["pty-data-left-out",{"bytes":N}] for text of "pty-data".
template <class Entry>
std::string fmt_note(const Entry& note) {
    return "[\"" + note.json + "-left-out\",{\"bytes\":" + std::to_string(note.left_out) + "}]";
}

}  // namespace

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
        // Takes `next` into the batch unless the batch is full; false when full.
        auto take = [&](Entry& next) {
            if (next.stale()) return true;
            std::string note = next.is_note() ? fmt_note(next) : std::string();
            const bool joins = !items.empty() && items.back().continued_by(next);
            const std::size_t feed = texts.empty() && next.is_text() ? 1 : 0;  // ends the head
            const std::size_t item = next.is_text()   ? next.head_size()
                                     : next.is_note() ? note.size()
                                                      : next.json.size();
            const std::size_t grows = joins ? next.text.size() : item + 1 + feed + next.text.size();
            if (!items.empty() && head + texts.size() + grows > limits_.batch_bytes) return false;
            if (!joins) head += item + 1 + feed;
            texts += next.text;
            if (joins) items.back().units += next.units;
            else
                items.push_back({next.is_text(), next.is_note() ? std::move(note) : std::move(next.json), next.units,
                                 std::move(next.generation), next.session});
            return true;
        };
        bool room = true;
        for (auto* from : {&untagged_, &queue_}) {
            while (room && !from->empty()) {
                Entry& next = from->front();
                const std::size_t entry_size = next.size();
                const std::size_t entry_lines = next.lines;
                room = take(next);
                if (!room) break;
                pending_ -= entry_size;
                lines_ -= entry_lines;
                from->pop_front();
            }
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
    behind_ = false;
}

void EventQueue::close() {
    {
        std::lock_guard<std::mutex> g(lock_);
        closed_ = true;
        queue_.clear();
        untagged_.clear();
        pending_ = 0;
        lines_ = 0;
    }
    space_.notify_all();
}

std::size_t EventQueue::pending_bytes() {
    std::lock_guard<std::mutex> g(lock_);
    return pending_;
}

bool EventQueue::behind() {
    std::lock_guard<std::mutex> g(lock_);
    return behind_;
}

}  // namespace borvane
