// Error texts: the system's reason for an errno value, and the result of an
// action that answers nothing but may fail.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace borvane {

// The system's text for an errno value (thread-safe, unlike strerror).
std::string os_error_text(int err);

// What an action that answers nothing but may fail returns: no error, or the
// text of why it failed. Tests true when it holds an error.
class [[nodiscard]] MaybeError {
public:
    MaybeError() = default;
    MaybeError(std::nullopt_t) {}
    MaybeError(std::string text) : text_(std::move(text)) {}
    MaybeError(const char* text) : text_(std::string(text)) {}

    bool failed() const { return text_.has_value(); }
    explicit operator bool() const { return failed(); }
    // The error text; only when failed().
    const std::string& operator*() const { return *text_; }
    const std::string* operator->() const { return &*text_; }

    friend bool operator==(const MaybeError& a, std::nullopt_t) { return !a.failed(); }
    friend bool operator==(const MaybeError& a, std::string_view text) { return a.failed() && *a.text_ == text; }
    friend std::ostream& operator<<(std::ostream& out, const MaybeError& e) {
        return e.failed() ? out << '"' << *e.text_ << '"' : out << "no error";
    }

private:
    std::optional<std::string> text_;
};

// Writes all of `data` to `fd`, repeating interrupted and partial writes.
MaybeError write_all(int fd, std::string_view data);

}  // namespace borvane
