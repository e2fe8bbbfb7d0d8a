#include "feedback/terminal_log_mask.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace borvane {

namespace {

constexpr std::array<std::string_view, 6> kSecretWords{"AK_ID", "ACCESS_KEY", "SECRET", "TOKEN", "PASSWORD", "PASSWD"};

// ASCII only: the process locale must not change which bytes match.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::size_t find_word(std::string_view line, std::string_view upper_word) {
    if (line.size() < upper_word.size()) return std::string_view::npos;
    for (std::size_t i = 0; i + upper_word.size() <= line.size(); ++i) {
        std::size_t k = 0;
        while (k < upper_word.size() && ascii_upper(line[i + k]) == upper_word[k]) ++k;
        if (k == upper_word.size()) return i;
    }
    return std::string_view::npos;
}

// The masking rule of the report: after a secret word, everything behind
// the next '=' goes.
std::string mask_after_secret_words(std::string_view line) {
    std::string out(line);
    for (auto word : kSecretWords) {
        auto at = find_word(out, word);
        if (at == std::string::npos) continue;
        auto eq = out.find('=', at);
        if (eq == std::string::npos || eq + 1 == out.size()) continue;
        out.resize(eq + 1);
        out += "******";
    }
    return out;
}

// Byte ranges of a line whose content is a secret value.
using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

constexpr std::string_view kMask = "******";

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_char(char c) { return is_alnum(c) || c == '_' || c == '-' || c == '.'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_space(char c) { return is_blank(c) || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::size_t skip_blanks(std::string_view s, std::size_t i) {
    while (i < s.size() && is_blank(s[i])) ++i;
    return i;
}

// A value starting at `i`: the inside of a quoted one, else the run up to
// white space or a quote.
std::pair<std::size_t, std::size_t> value_at(std::string_view s, std::size_t i) {
    if (i < s.size() && is_quote(s[i])) {
        const auto close = s.find(s[i], i + 1);
        return {i + 1, close == std::string_view::npos ? s.size() : close};
    }
    std::size_t e = i;
    while (e < s.size() && !is_space(s[e]) && !is_quote(s[e])) ++e;
    return {i, e};
}

// "user:password@" in the authority of every address: the password.
void url_credentials(std::string_view s, Spans& spans) {
    for (auto at = s.find("://"); at != std::string_view::npos; at = s.find("://", at + 3)) {
        const std::size_t begin = at + 3;
        std::size_t end = begin;
        while (end < s.size() && !is_space(s[end]) && !is_quote(s[end]) && s[end] != '/' && s[end] != '?' &&
               s[end] != '#' && s[end] != '<' && s[end] != '>')
            ++end;
        const auto authority = s.substr(begin, end - begin);
        const auto last_at = authority.rfind('@');
        if (last_at == std::string_view::npos) continue;
        const auto colon = authority.find(':');
        if (colon == std::string_view::npos || colon >= last_at || colon + 1 == last_at) continue;
        spans.emplace_back(begin + colon + 1, begin + last_at);
    }
}

// Tokens whose shape gives them away wherever they stand; the prefix stays
// so that a reader still sees which kind of credential was there.
void token_shapes(std::string_view s, Spans& spans) {
    struct Shape {
        std::string_view prefix;
        std::size_t min_length;  // of the part after the prefix
        bool (*allowed)(char);
        bool needs_digit;
        bool exact = false;  // exactly min_length characters, then the word ends
    };
    static constexpr auto alnum = [](char c) { return is_alnum(c); };
    static constexpr auto alnum_ = [](char c) { return is_alnum(c) || c == '_'; };
    static constexpr auto alnum_dash = [](char c) { return is_alnum(c) || c == '_' || c == '-'; };
    static constexpr auto upper_digit = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    static const Shape shapes[] = {
        {"hf_", 30, alnum, false},
        {"ghp_", 30, alnum, false},
        {"gho_", 30, alnum, false},
        {"ghu_", 30, alnum, false},
        {"ghs_", 30, alnum, false},
        {"ghr_", 30, alnum, false},
        {"github_pat_", 30, alnum_, false},
        {"glpat-", 20, alnum_dash, false},
        {"sk-", 20, alnum_dash, true},
        {"AKIA", 16, upper_digit, false, true},
        {"ASIA", 16, upper_digit, false, true},
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i > 0 && (is_alnum(s[i - 1]) || s[i - 1] == '_' || s[i - 1] == '-')) continue;
        for (const auto& shape : shapes) {
            if (s.substr(i, shape.prefix.size()) != shape.prefix) continue;
            const std::size_t begin = i + shape.prefix.size();
            std::size_t end = begin;
            bool digit = false;
            for (; end < s.size() && shape.allowed(s[end]); ++end) digit = digit || (s[end] >= '0' && s[end] <= '9');
            if (end - begin < shape.min_length || (shape.needs_digit && !digit)) continue;
            if (shape.exact &&
                (end - begin != shape.min_length || (end < s.size() && (is_alnum(s[end]) || s[end] == '_'))))
                continue;
            spans.emplace_back(begin, end);
            break;
        }
    }
}

// Names that hold a credential: a name ending in one of these (letters
// compared without case, '-' taken as '_').
constexpr std::array<std::string_view, 9> kKeyEndings{"token",   "secret", "secret_key", "password",   "passwd",
                                                      "api_key", "apikey", "access_key", "private_key"};
// Tokenizer settings named like tokens hold vocabulary entries ("</s>"), not
// credentials.
constexpr std::array<std::string_view, 7> kVocabularyTokens{"bos_token", "eos_token", "pad_token", "unk_token",
                                                            "sep_token", "cls_token", "mask_token"};
constexpr std::array<std::string_view, 4> kChineseKeys{"密码", "口令", "令牌", "密钥"};
constexpr std::string_view kFullWidthColon = "：";

// At `i`, after a name: a separator ('=', ':' or the full-width colon) and
// the blanks around it. Answers where the value starts, or npos.
std::size_t after_separator(std::string_view s, std::size_t i) {
    i = skip_blanks(s, i);
    if (i < s.size() && (s[i] == '=' || s[i] == ':')) {
        // "==" compares, "://" starts an address: neither assigns.
        if (s[i] == '=' && i + 1 < s.size() && s[i + 1] == '=') return std::string_view::npos;
        if (s[i] == ':' && s.substr(i + 1, 2) == "//") return std::string_view::npos;
        return skip_blanks(s, i + 1);
    }
    if (s.substr(i, kFullWidthColon.size()) == kFullWidthColon) return skip_blanks(s, i + kFullWidthColon.size());
    return std::string_view::npos;
}

void add_value(std::string_view s, std::size_t at, bool authorization, Spans& spans) {
    auto [begin, end] = value_at(s, at);
    if (authorization) {
        // "Bearer x", "Basic x", "token x": the scheme stays, the credential goes.
        std::size_t word = begin;
        while (word < end && ((s[word] >= 'a' && s[word] <= 'z') || (s[word] >= 'A' && s[word] <= 'Z'))) ++word;
        if (word > begin && word < s.size() && is_blank(s[word])) {
            const std::size_t next = skip_blanks(s, word);
            if (next < s.size() && !is_space(s[next]) && !is_quote(s[next])) {
                begin = next;
                if (!is_quote(s[at])) end = value_at(s, next).second;
            }
        }
    }
    if (end > begin) spans.emplace_back(begin, end);
}

void named_values(std::string_view s, Spans& spans) {
    for (std::size_t i = 0; i < s.size();) {
        if (!is_name_char(s[i]) || (i > 0 && is_name_char(s[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < s.size() && is_name_char(s[end])) ++end;
        std::string name;
        for (std::size_t k = i; k < end; ++k) name += s[k] == '-' ? '_' : ascii_lower(s[k]);
        const bool option = s[i] == '-';  // "--token", "-password"
        while (!name.empty() && name.front() == '_') name.erase(0, 1);
        auto ends_with = [&](std::string_view w) {
            return name.size() >= w.size() && name.compare(name.size() - w.size(), w.size(), w) == 0;
        };
        const bool authorization = ends_with("authorization");
        bool credential = authorization;
        for (auto w : kKeyEndings) credential |= ends_with(w);
        for (auto v : kVocabularyTokens) credential &= name != v;
        // A name right after "://" is the user of an address, whose password
        // the address rule takes without the host behind it.
        if (i >= 3 && s.substr(i - 3, 3) == "://") credential = false;
        if (credential) {
            std::size_t after = end;
            // The closing quote of a quoted name: "api_key": "…".
            if (i > 0 && is_quote(s[i - 1]) && after < s.size() && s[after] == s[i - 1]) ++after;
            const std::size_t value = after_separator(s, after);
            if (value != std::string_view::npos) {
                add_value(s, value, authorization, spans);
            } else if (option && after < s.size() && is_blank(s[after])) {
                // "--token hf_…": the next word, unless it is another option.
                const std::size_t next = skip_blanks(s, after);
                if (next < s.size() && s[next] != '-') add_value(s, next, false, spans);
            }
        }
        i = end;
    }
    for (auto key : kChineseKeys) {
        for (auto at = s.find(key); at != std::string_view::npos; at = s.find(key, at + key.size())) {
            const std::size_t value = after_separator(s, at + key.size());
            if (value != std::string_view::npos) add_value(s, value, false, spans);
        }
    }
}

std::string replace_spans(std::string_view s, Spans spans) {
    if (spans.empty()) return std::string(s);
    std::sort(spans.begin(), spans.end());
    std::string out;
    std::size_t done = 0;
    for (std::size_t k = 0; k < spans.size();) {
        auto [begin, end] = spans[k];
        for (++k; k < spans.size() && spans[k].first <= end; ++k) end = std::max(end, spans[k].second);
        out.append(s.substr(done, begin - done));
        out.append(kMask);
        done = end;
    }
    out.append(s.substr(done));
    return out;
}

}  // namespace

std::string mask_log_line(std::string_view line) {
    const std::string kept = mask_after_secret_words(line);
    Spans spans;
    url_credentials(kept, spans);
    token_shapes(kept, spans);
    named_values(kept, spans);
    return replace_spans(kept, std::move(spans));
}

std::string mask_credentials_in_text(std::string_view text) {
    Spans spans;
    url_credentials(text, spans);
    token_shapes(text, spans);
    return replace_spans(text, std::move(spans));
}

std::string mask_terminal_log(const std::optional<std::string>& terminal_logs) {
    std::string_view text = terminal_logs ? std::string_view(*terminal_logs) : std::string_view("无控制台输出");
    std::string body;
    body.reserve(text.size() + 1);
    while (!text.empty()) {
        auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        body += mask_log_line(line);
        body += '\n';
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    }
    return body;
}

}  // namespace borvane
