// Byte tests and value readers shared by the masking code beside the rule
// table. ASCII only: the process locale must not change which bytes match.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "feedback/mask_spans.hpp"

namespace borvane::mask_text {

inline constexpr std::size_t npos = std::string_view::npos;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_alnum(char c) { return is_digit(c) || is_letter(c); }
inline bool is_name_char(char c) { return is_alnum(c) || c == '_' || c == '-' || c == '.'; }
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool is_space(char c) { return is_blank(c) || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
inline bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A control sequence ("\x1b[1m") ending right before `at`: the colour of
// what follows, not a part of its word.
inline bool after_control_sequence(std::string_view s, std::size_t at) {
    if (at < 3 || s[at - 1] < '@' || s[at - 1] > '~') return false;
    std::size_t i = at - 1;
    while (i > 0 && ((s[i - 1] >= '0' && s[i - 1] <= '?') || s[i - 1] == ' ')) --i;
    return i >= 2 && s[i - 1] == '[' && s[i - 2] == '\x1b';
}

// A number with its unit ("12.3 ms", "12ms", "0.25 Hz", "45%") measures
// something; no name makes it a secret. [begin, end) is the value.
inline bool is_measure(std::string_view s, std::size_t begin, std::size_t end) {
    static constexpr std::string_view kUnits[] = {
        "%",   "ms",  "s",   "sec",  "secs", "us", "ns",        "min",       "h",       "hz",  "khz",
        "mhz", "ghz", "fps", "it/s", "s/it", "b",  "kb",        "mb",        "gb",      "kib", "mib",
        "gib", "db",  "deg", "rad",  "mm",   "cm", "m",         "kg",        "g",       "n",   "nm",
        "v",   "mv",  "a",   "ma",   "w",    "x",  "\xc2\xb5s", "\xce\xbcs", "\xc2\xb0"};
    std::size_t i = begin;
    if (i < end && (s[i] == '-' || s[i] == '+')) ++i;
    const std::size_t digits = i;
    while (i < end && (is_digit(s[i]) || s[i] == '.')) ++i;
    if (i == digits || s.substr(digits, i - digits).find_first_of("0123456789") == npos) return false;
    std::size_t unit = i;
    if (i == end) {
        // The unit after one blank: "12.3 ms".
        if (end >= s.size() || s[end] != ' ') return false;
        unit = end + 1;
    }
    for (std::string_view u : kUnits) {
        if (unit + u.size() > s.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < u.size() && same; ++k) same = ascii_lower(s[unit + k]) == u[k];
        const std::size_t after = unit + u.size();
        // The unit is a word of its own, and a glued one is the whole rest of
        // the value. One letter is a unit only after a fraction: "12.5s",
        // but not "2024a".
        const bool letter = u.size() == 1 && is_letter(u[0]);
        if (same && (after == s.size() || !is_alnum(s[after])) && (i == end || after == end) &&
            (!letter || s.substr(digits, i - digits).find('.') != npos))
            return true;
    }
    return false;
}

inline std::size_t skip_blanks(std::string_view s, std::size_t i) {
    while (i < s.size() && is_blank(s[i])) ++i;
    return i;
}

// A secret from `begin` to `end`, without the blanks around it.
inline void add_span(std::string_view s, std::size_t begin, std::size_t end, MaskSpans& spans) {
    while (begin < end && is_space(s[begin])) ++begin;
    while (end > begin && is_space(s[end - 1])) --end;
    if (end > begin) spans.emplace_back(begin, end);
}

// Where unquoted values end. Names are read left to right, and a line of
// repeated names ("api_key:api_key:…") would otherwise read the same run
// again for every name in it.
class ValueEnds {
public:
    explicit ValueEnds(std::string_view s) : s_(s) {}

    // The first white space or quote from `i` on (in an address's query also
    // '&' or '#'), or the end of the line.
    std::size_t from(std::size_t i, bool in_query) {
        Run& run = in_query ? query_ : plain_;
        if (i < run.begin || i > run.end) {
            std::size_t e = i;
            while (e < s_.size() && !is_space(s_[e]) && !is_quote(s_[e]) &&
                   !(in_query && (s_[e] == '&' || s_[e] == '#')))
                ++e;
            run = {i, e};
        }
        return run.end;
    }

private:
    struct Run {
        std::size_t begin = 1, end = 0;  // none yet
    };
    std::string_view s_;
    Run plain_, query_;
};

// A value starting at `i`: the inside of a quoted one (its quotes escaped
// too, as JSON written into a log line has them), else the run up to white
// space or a quote (in an address's query also up to '&' or '#').
inline std::pair<std::size_t, std::size_t> value_at(std::string_view s, std::size_t i, bool in_query = false,
                                                    ValueEnds* ends = nullptr) {
    if (i < s.size() && is_quote(s[i])) {
        const auto close = s.find(s[i], i + 1);
        return {i + 1, close == npos ? s.size() : close};
    }
    if (i + 1 < s.size() && s[i] == '\\' && is_quote(s[i + 1])) {
        const char closing[] = {'\\', s[i + 1]};
        const auto close = s.find(std::string_view(closing, 2), i + 2);
        return {i + 2, close == npos ? s.size() : close};
    }
    if (ends) return {i, ends->from(i, in_query)};
    ValueEnds once(s);
    return {i, once.from(i, in_query)};
}

}  // namespace borvane::mask_text
