#include "feedback/mask_context.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "feedback/mask_engine.hpp"
#include "feedback/mask_text.hpp"

namespace borvane {

namespace {

using namespace mask_text;

// A line the wrap cut is as wide as the program's lines: no narrower than
// this. Shorter lines are never read as cut.
constexpr std::size_t kWrapWidth = 24;
// How far into a word the two lines are read.
constexpr std::size_t kWordReach = 512;

bool in_token(char c) { return is_alnum(c) || c == '_' || c == '-'; }

// The bytes of a token's alphabet at the start of `s`.
std::size_t token_run(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && (in_token(s[n]) || s[n] == '.' || s[n] == '~' || s[n] == '+' || s[n] == '/' || s[n] == '='))
        ++n;
    return n;
}

// The next word of a line from `i` on: a run without blanks, a quoted part
// (with its blanks) belonging to the word it stands in. Empty at the end.
std::string_view next_word(std::string_view s, std::size_t& i) {
    while (i < s.size() && is_space(s[i])) ++i;
    const std::size_t begin = i;
    while (i < s.size() && !is_space(s[i])) {
        if (is_quote(s[i])) {
            const auto close = s.find(s[i], i + 1);
            i = close == npos ? s.size() : close + 1;
        } else {
            ++i;
        }
    }
    return s.substr(begin, i - begin);
}

bool one_of(std::string_view word, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), word) != names.end();
}

// A .netrc line of keyword-value pairs ("machine h login u password p");
// answers whether the line is one, and masks the passwords.
bool netrc_line(std::string_view s, bool continues_entry, MaskSpans& spans) {
    std::size_t i = 0;
    std::string_view word = next_word(s, i);
    if (!(word == "machine" || word == "default" ||
          (continues_entry && one_of(word, {"login", "password", "account"}))))
        return false;
    const std::size_t kept = spans.size();
    for (; !word.empty(); word = next_word(s, i)) {
        if (word == "default") continue;
        const std::string_view value = next_word(s, i);
        if (!one_of(word, {"machine", "login", "password", "account", "port"}) || value.empty()) {
            spans.resize(kept);
            return false;
        }
        if (word == "password") {
            const auto [b, e] = value_at(s, static_cast<std::size_t>(value.data() - s.data()));
            add_span(s, b, e, spans);
        }
    }
    return true;
}

}  // namespace

void LineContext::add_spans(std::string_view line, std::string_view next, MaskSpans& spans) {
    const std::size_t carried = carry_;
    if (carried > 0) add_span(line, 0, std::min(carried, line.size()), spans);
    private_keys(line, spans);
    in_netrc_ = netrc_line(line, in_netrc_, spans);
    carry_ = wrapped_token(line, next, spans);
    // A token longer than a row goes on over the whole of this line and on.
    if (carry_ == 0 && carried >= line.size() && line.size() >= kWrapWidth) carry_ = token_run(next);
}

// A token cut by the wrap: the last word of this line, too short for its
// shape on its own, and the first of the next read as one word. Answers how
// much of the next line goes on with a token that begins on this one.
std::size_t LineContext::wrapped_token(std::string_view line, std::string_view next, MaskSpans& spans) {
    if (line.size() < kWrapWidth || next.empty() || !in_token(line.back()) || !in_token(next.front())) return 0;
    std::size_t tail = line.size();
    while (tail > 0 && line.size() - tail < kWordReach && !is_space(line[tail - 1]) && !is_quote(line[tail - 1]))
        --tail;
    const std::size_t head = std::min(token_run(next), kWordReach);
    std::string word(line.substr(tail));
    const std::size_t seam = word.size();
    // A token whole on its own line ends there: the next line's first word
    // is a word of its own.
    for (const auto& hit : rule_hits(word, RowSet::Tokens))
        if (hit.end == seam) return 0;
    word.append(next.substr(0, head));
    std::size_t carry = 0;
    for (const auto& hit : rule_hits(word, RowSet::Tokens)) {
        if (hit.end <= seam || hit.begin >= seam) continue;
        spans.emplace_back(tail + hit.begin, line.size());
        carry = std::max(carry, hit.end - seam);
    }
    return carry;
}

// Everything between "-----BEGIN … PRIVATE KEY…-----" and "-----END".
void LineContext::private_keys(std::string_view s, MaskSpans& spans) {
    std::size_t from = 0;
    if (in_private_key_) {
        const auto end = s.find("-----END ");
        if (end == npos) {
            add_span(s, 0, s.size(), spans);
            return;
        }
        add_span(s, 0, end, spans);
        in_private_key_ = false;
        from = end;
    }
    for (auto begin = s.find("-----BEGIN ", from); begin != npos; begin = s.find("-----BEGIN ", from)) {
        const auto label_end = s.find("-----", begin + 11);
        if (label_end == npos) return;
        from = label_end + 5;
        if (s.substr(begin + 11, label_end - begin - 11).find("PRIVATE KEY") == npos) continue;
        const auto end = s.find("-----END ", from);
        add_span(s, from, std::min(end, s.size()), spans);
        if (end == npos) {
            in_private_key_ = true;
            return;
        }
        from = end;
    }
}

}  // namespace borvane
