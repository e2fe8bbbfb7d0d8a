#include "feedback/mask_context.hpp"

#include <algorithm>
#include <initializer_list>

#include "feedback/mask_text.hpp"

namespace borvane {

namespace {

using namespace mask_text;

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

void LineContext::add_spans(std::string_view line, MaskSpans& spans) {
    private_keys(line, spans);
    in_netrc_ = netrc_line(line, in_netrc_, spans);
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
