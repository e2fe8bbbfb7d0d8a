#include <algorithm>
#include <string>
#include <vector>

#include "feedback/mask_spans.hpp"
#include "feedback/mask_text.hpp"
#include "feedback/terminal_log_mask.hpp"

namespace borvane {

namespace {

using namespace mask_text;

// What stands between the parts of a contact: blanks, list marks and the
// colon after a label, also the full-width ones of Chinese text.
std::size_t separator_at(std::string_view s, std::size_t i) {
    static constexpr std::string_view kWide[] = {"，", "；", "：", "、", "／", "｜", "　"};
    if (is_space(s[i]) || std::string_view(",;:/|").find(s[i]) != npos) return 1;
    for (std::string_view w : kWide)
        if (s.substr(i, w.size()) == w) return w.size();
    return 0;
}

// A phone number from `i`: digits with '+', brackets, dashes, dots and
// single blanks between them, 7 to 15 digits in all. Answers its end, or
// `i` when there is none.
std::size_t phone_at(std::string_view s, std::size_t i) {
    std::size_t digits = 0, last_digit = i;
    for (std::size_t j = i; j < s.size(); ++j) {
        const char c = s[j];
        if (is_digit(c)) {
            ++digits;
            last_digit = j + 1;
        } else if (!(c == '+' && j == i) && std::string_view("()-.").find(c) == npos &&
                   !(c == ' ' && j + 1 < s.size() && s[j + 1] != ' ')) {
            break;
        }
    }
    return digits >= 7 && digits <= 15 ? last_digit : i;
}

// An e-mail address: one '@' with a name before it and a dotted domain after.
bool is_email(std::string_view w) {
    const auto at = w.find('@');
    if (at == npos || at == 0 || w.find('@', at + 1) != npos) return false;
    const std::string_view domain = w.substr(at + 1);
    const auto dot = domain.find('.');
    if (dot == npos || dot == 0 || domain.back() == '.') return false;
    for (char c : w)
        if (!is_alnum(c) && std::string_view("@._%+-").find(c) == npos) return false;
    return true;
}

// The dialog asks for WeChat too: an id right after its label ("wx:
// lab_bot", "微信 lab_bot", "QQ 123456") is a contact. A WeChat id is a
// letter and 5 to 19 letters, digits, '_' or '-'; a QQ number 5 to 11
// digits. A pasted token is longer than either.
bool is_messenger_label(std::string_view w) {
    static constexpr std::string_view kLabels[] = {"wx", "vx", "wechat", "weixin", "qq"};
    if (w == "微信") return true;
    for (std::string_view label : kLabels) {
        if (label.size() != w.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < w.size() && same; ++k) same = ascii_lower(w[k]) == label[k];
        if (same) return true;
    }
    return false;
}

bool is_messenger_id(std::string_view w) {
    const bool qq = w.size() >= 5 && w.size() <= 11 && std::all_of(w.begin(), w.end(), is_digit);
    const bool wechat = w.size() >= 6 && w.size() <= 20 && is_letter(w[0]) &&
                        std::all_of(w.begin(), w.end(), [](char c) { return is_alnum(c) || c == '_' || c == '-'; });
    return qq || wechat;
}

}  // namespace

std::string mask_contact(std::string_view s) {
    MaskSpans spans;
    std::size_t part = npos;  // where the part being read began
    bool after_label = false;
    for (std::size_t i = 0; i <= s.size();) {
        const std::size_t gap = i < s.size() ? separator_at(s, i) : 1;
        if (gap == 0 && part == npos && (is_digit(s[i]) || s[i] == '+' || s[i] == '(')) {
            const std::size_t phone = phone_at(s, i);
            // A number that ends where its part ends stays.
            if (phone > i && (phone == s.size() || separator_at(s, phone) > 0)) {
                i = phone;
                after_label = false;
                continue;
            }
        }
        if (gap == 0) {
            if (part == npos) part = i;
            ++i;
            continue;
        }
        if (part != npos) {
            const std::string_view word = s.substr(part, i - part);
            const bool label = is_messenger_label(word);
            if (!label && !is_email(word) && !(after_label && is_messenger_id(word))) spans.emplace_back(part, i);
            after_label = label;
        }
        part = npos;
        i += gap;
    }
    std::string out;
    replace_spans(s, spans, out);
    return out;
}

}  // namespace borvane
