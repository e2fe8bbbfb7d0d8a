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

}  // namespace

std::string mask_contact(std::string_view s) {
    MaskSpans spans;
    std::size_t part = npos;  // where the part being read began
    for (std::size_t i = 0; i <= s.size();) {
        const std::size_t gap = i < s.size() ? separator_at(s, i) : 1;
        if (gap == 0 && part == npos && (is_digit(s[i]) || s[i] == '+' || s[i] == '(')) {
            const std::size_t phone = phone_at(s, i);
            // A number that ends where its part ends stays.
            if (phone > i && (phone == s.size() || separator_at(s, phone) > 0)) {
                i = phone;
                continue;
            }
        }
        if (gap == 0) {
            if (part == npos) part = i;
            ++i;
            continue;
        }
        if (part != npos && !is_email(s.substr(part, i - part))) spans.emplace_back(part, i);
        part = npos;
        i += gap;
    }
    std::string out;
    replace_spans(s, spans, out);
    return out;
}

}  // namespace borvane
