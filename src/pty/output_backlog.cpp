#include "pty/output_backlog.hpp"

#include <algorithm>
#include <utility>

namespace borvane {

namespace {

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The start of the last `bytes` bytes of `text`, moved on to a character's
// first byte, and on to a line's start when one follows: a terminal shown
// from the middle of a line or of a control sequence would garble its first
// row.
std::size_t cut_for_bytes(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return 0;
    std::size_t at = text.size() - bytes;
    // Not further than a long line: a run that prints few line ends keeps
    // its output all the same.
    const std::size_t line = text.find('\n', at);
    if (line != std::string::npos && line + 1 < text.size() && line - at < bytes / 2) return line + 1;
    while (at < text.size() && continuation_byte(text[at])) ++at;
    return at;
}

// The start of the part of `text` that holds at most `lines` line feeds.
std::size_t cut_for_lines(const std::string& text, std::size_t lines) {
    std::size_t seen = 0;
    for (std::size_t i = text.size(); i > 0; --i) {
        if (text[i - 1] == '\n' && ++seen > lines) return i;
    }
    return 0;
}

}  // namespace

void OutputBacklog::begin(std::uint64_t session) {
    std::lock_guard<std::mutex> lock(lock_);
    epoch_->fetch_add(1);
    session_ = session;
    text_.clear();
    cut_ = false;
    away_ = false;
    end_.reset();
}

void OutputBacklog::end() {
    std::lock_guard<std::mutex> lock(lock_);
    epoch_->fetch_add(1);
    session_ = 0;
    text_.clear();
    text_.shrink_to_fit();
    cut_ = false;
    away_ = false;
    end_.reset();
}

void OutputBacklog::add(std::uint64_t session, std::string_view text, EventSink& events) {
    std::uint64_t tag = 0;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (session != session_) return;
        text_.append(text);
        // Trimmed once it holds twice its bound, so each byte is moved about
        // once however long the run.
        if (text_.size() > 2 * limits_.bytes) {
            text_.erase(0, cut_for_bytes(text_, limits_.bytes));
            cut_ = true;
        }
        if (away_) return;
        tag = epoch_->load();
    }
    // Sent outside the lock: a full queue may hold the reader for a while,
    // and a page taking the run back must not wait for that. A lost page's
    // move of the epoch in between still drops this piece, which is kept.
    try {
        events.emit_text_for_session("pty-data", std::string(text), epoch_, tag);
    } catch (...) {
    }
}

void OutputBacklog::finish(std::uint64_t session, std::string exit_payload, EventSink& events) {
    std::uint64_t tag = 0;
    bool away = false;
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (session != session_) return;
        end_ = exit_payload;
        away = away_;
        if (away) listener = end_listener_;
        tag = epoch_->load();
    }
    if (away) {
        if (listener) listener();
        return;
    }
    try {
        events.emit_for_session("pty-exit", std::move(exit_payload), epoch_, tag);
    } catch (...) {
    }
}

void OutputBacklog::page_lost() {
    std::lock_guard<std::mutex> lock(lock_);
    if (session_ == 0) return;
    away_ = true;
    epoch_->fetch_add(1);
}

bool OutputBacklog::ended_while_away(std::uint64_t session) { return end_while_away(session).has_value(); }

std::optional<std::string> OutputBacklog::end_while_away(std::uint64_t session) {
    std::lock_guard<std::mutex> lock(lock_);
    if (session != session_ || !away_) return std::nullopt;
    return end_;
}

void OutputBacklog::on_end_while_away(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(lock_);
    end_listener_ = std::move(listener);
}

std::optional<KeptOutput> OutputBacklog::hand_over(std::uint64_t session, EventSink& events) {
    std::optional<std::string> end;
    KeptOutput kept;
    std::uint64_t tag = 0;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (session != session_ || !away_) return std::nullopt;
        away_ = false;
        kept = trimmed();
        end = end_;
        tag = epoch_->load();
    }
    if (end) {
        try {
            events.emit_for_session("pty-exit", std::move(*end), epoch_, tag);
        } catch (...) {
        }
    }
    return kept;
}

std::string OutputBacklog::kept() {
    std::lock_guard<std::mutex> lock(lock_);
    return trimmed().text;
}

KeptOutput OutputBacklog::trimmed() const {
    const std::size_t by_bytes = cut_for_bytes(text_, limits_.bytes);
    const std::size_t by_lines = cut_for_lines(text_, limits_.lines);
    const std::size_t from = std::max(by_bytes, by_lines);
    return {text_.substr(from), !cut_ && from == 0};
}

}  // namespace borvane
