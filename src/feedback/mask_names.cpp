#include "feedback/mask_names.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "feedback/mask_text.hpp"

namespace borvane {

namespace {

using namespace mask_text;

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Names that hold a credential: a name ending in one of these (letters
// compared without case, '-' taken as '_').
constexpr std::array<std::string_view, 10> kKeyEndings{"token",      "secret",     "secret_key", "password",
                                                       "passwd",     "passphrase", "api_key",    "apikey",
                                                       "access_key", "private_key"};
// Tokenizer settings named like tokens hold vocabulary entries ("</s>"), not
// credentials.
constexpr std::array<std::string_view, 7> kVocabularyTokens{"bos_token", "eos_token", "pad_token", "unk_token",
                                                            "sep_token", "cls_token", "mask_token"};
constexpr std::array<std::string_view, 4> kChineseKeys{"密码", "口令", "令牌", "密钥"};
constexpr std::string_view kFullWidthColon = "：";

// A name as it is compared: letters in lower case, '-' as '_'. Two words
// ("API key") are one name joined by '_'. Read in place: a line of many
// names must not build a string for each.
class Name {
public:
    explicit Name(std::string_view word) : first_(word) {}
    Name(std::string_view first, std::string_view second) : first_(first), second_(second), joined_(true) {}

    std::size_t size() const { return joined_ ? first_.size() + 1 + second_.size() : first_.size(); }
    char at(std::size_t i) const {
        const char c = i < first_.size() ? first_[i] : i == first_.size() ? '_' : second_[i - first_.size() - 1];
        return c == '-' ? '_' : ascii_lower(c);
    }
    bool ends_with(std::string_view tail) const {
        if (size() < tail.size()) return false;
        for (std::size_t i = 0, at_ = size() - tail.size(); i < tail.size(); ++i)
            if (at(at_ + i) != tail[i]) return false;
        return true;
    }
    // Leading underscores do not count: "__eos_token" is "eos_token".
    bool is(std::string_view word) const {
        std::size_t from = 0;
        while (from < size() && at(from) == '_') ++from;
        return size() - from == word.size() && ends_with(word);
    }
    // Environment names: WANDB_KEY, STRIPE_SECRET_KEY. Written in lower case
    // ("primary_key", "cache_key") such a name is mostly a setting.
    bool is_environment_key() const {
        return !joined_ && first_.size() > 4 && first_.substr(first_.size() - 4) == "_KEY" &&
               std::all_of(first_.begin(), first_.end(),
                           [](char c) { return (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_'; });
    }

private:
    std::string_view first_, second_;
    bool joined_ = false;
};

bool is_vocabulary_token(const Name& name) {
    return std::any_of(kVocabularyTokens.begin(), kVocabularyTokens.end(), [&](auto v) { return name.is(v); });
}

bool is_credential_name(const Name& name) {
    if (is_vocabulary_token(name)) return false;
    return std::any_of(kKeyEndings.begin(), kKeyEndings.end(), [&](auto w) { return name.ends_with(w); }) ||
           name.is_environment_key();
}

// At `i`, after a name: a separator ('=', ':' or the full-width colon) and
// the blanks around it. Answers where the value starts, or npos.
std::size_t after_separator(std::string_view s, std::size_t i) {
    i = skip_blanks(s, i);
    if (i < s.size() && (s[i] == '=' || s[i] == ':')) {
        // "==" compares, "://" starts an address: neither assigns.
        if (s[i] == '=' && i + 1 < s.size() && s[i + 1] == '=') return npos;
        if (s[i] == ':' && s.substr(i + 1, 2) == "//") return npos;
        return skip_blanks(s, i + 1);
    }
    if (s.substr(i, kFullWidthColon.size()) == kFullWidthColon) return skip_blanks(s, i + kFullWidthColon.size());
    return npos;
}

// The cookie values of a Cookie or Set-Cookie header between `begin` and
// `end`; the attributes of a set cookie stay.
void cookie_values(std::string_view s, std::size_t begin, std::size_t end, MaskSpans& spans) {
    static constexpr std::array<std::string_view, 9> kAttributes{
        "path", "domain", "expires", "max-age", "samesite", "secure", "httponly", "partitioned", "priority"};
    for (std::size_t p = begin; p < end;) {
        const std::size_t p_end = std::min(s.find(';', p), end);
        std::size_t name_begin = skip_blanks(s, p);
        const auto eq = s.find('=', name_begin);
        const std::size_t name_end = eq < p_end ? eq : p_end;
        std::string_view name = s.substr(name_begin, name_end - name_begin);
        while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
        const bool attribute =
            std::any_of(kAttributes.begin(), kAttributes.end(), [&](std::string_view a) { return iequals(a, name); });
        if (!attribute) add_span(s, eq < p_end ? eq + 1 : name_begin, p_end, spans);
        p = p_end + 1;
    }
}

enum class NameKind { None, Credential, Authorization, Cookie };

NameKind kind_of(const Name& name) {
    if (name.ends_with("authorization")) return NameKind::Authorization;
    if (name.ends_with("cookie")) return NameKind::Cookie;
    return is_credential_name(name) ? NameKind::Credential : NameKind::None;
}

// The values after the names of one line. What it remembers keeps a line of
// repeated names linear: where runs end, and how far Cookie headers were
// masked already.
class NamedValues {
public:
    NamedValues(std::string_view s, MaskSpans& spans) : s_(s), spans_(spans), ends_(s) {}

    void add(std::size_t at, NameKind kind, bool in_query, std::size_t quote_before) {
        auto [begin, end] = value_at(s_, at, in_query, &ends_);
        if (kind == NameKind::Cookie) {
            // The header's value runs to the end of the line, or to the quote
            // that opened the header ("-H 'Cookie: a=1; b=2'").
            if (!is_quote(s_[at]))
                end = quote_before != npos ? std::min(s_.find(s_[quote_before], at), s_.size()) : s_.size();
            if (end > cookies_to_) cookie_values(s_, std::max(begin, cookies_to_), end, spans_);
            cookies_to_ = std::max(cookies_to_, end);
            return;
        }
        if (kind == NameKind::Authorization) {
            // "Bearer x", "Basic x", "token x": the scheme stays, the credential goes.
            std::size_t word = begin;
            while (word < end && is_letter(s_[word])) ++word;
            if (word > begin && word < s_.size() && is_blank(s_[word])) {
                const std::size_t next = skip_blanks(s_, word);
                if (next < s_.size() && !is_space(s_[next]) && !is_quote(s_[next])) {
                    begin = next;
                    if (!is_quote(s_[at])) end = value_at(s_, next, false, &ends_).second;
                }
            }
        }
        add_span(s_, begin, end, spans_);
    }

private:
    std::string_view s_;
    MaskSpans& spans_;
    ValueEnds ends_;
    std::size_t cookies_to_ = 0;
};

}  // namespace

void add_named_value_spans(std::string_view s, MaskSpans& spans) {
    NamedValues values(s, spans);
    for (std::size_t i = 0; i < s.size();) {
        if (!is_name_char(s[i]) || (i > 0 && is_name_char(s[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < s.size() && is_name_char(s[end])) ++end;
        const auto raw = s.substr(i, end - i);
        const bool option = s[i] == '-';  // "--token", "-password"
        std::size_t after = end;
        const std::size_t quote_before = i > 0 && is_quote(s[i - 1]) ? i - 1 : npos;
        // The closing quote of a quoted name: "api_key": "…", and
        // \"api_key\": \"…\" where JSON was written into a log line.
        if (quote_before != npos && after < s.size()) {
            const bool escaped = quote_before > 0 && s[quote_before - 1] == '\\';
            if (s[after] == s[quote_before]) ++after;
            else if (escaped && s[after] == '\\' && after + 1 < s.size() && s[after + 1] == s[quote_before]) after += 2;
        }
        const std::size_t value = after_separator(s, after);
        const bool option_value = value == npos && option && after < s.size() && is_blank(s[after]);
        // Most words assign nothing: their names need no closer look.
        // A name right after "://" is the user of an address, whose password
        // the address rule takes without the host behind it.
        if ((value == npos && !option_value) || value == s.size() || (i >= 3 && s.substr(i - 3, 3) == "://")) {
            i = end;
            continue;
        }
        NameKind kind = kind_of(Name(raw));
        // Two words make one name ("API key: …", "Secret Key = …", and a
        // tokenizer's "eos token: </s>"), but not as an environment name:
        // "PRIMARY KEY" is SQL.
        bool two_words = false;
        if (i >= 2 && s[i - 1] == ' ' && is_name_char(s[i - 2])) {
            std::size_t first = i - 2;
            while (first > 0 && is_name_char(s[first - 1])) --first;
            const Name joined(s.substr(first, i - 1 - first), raw);
            if (is_vocabulary_token(joined)) {
                kind = NameKind::None;
            } else if (kind == NameKind::None && kind_of(joined) == NameKind::Credential) {
                kind = NameKind::Credential;
                two_words = true;
            }
        }
        if (kind != NameKind::None) {
            const bool in_query = i > 0 && (s[i - 1] == '?' || s[i - 1] == '&');
            if (value != npos) {
                values.add(value, kind, in_query, quote_before);
            } else if (!two_words) {
                // "--token hf_…": the next word, unless it is another option.
                const std::size_t next = skip_blanks(s, after);
                if (next < s.size() && s[next] != '-') values.add(next, NameKind::Credential, false, npos);
            }
        }
        // Names inside a masked value are read too: "token=password: x" has
        // a value that ends beyond the first one.
        i = end;
    }
    for (auto key : kChineseKeys) {
        NamedValues after_key(s, spans);
        for (auto at = s.find(key); at != npos; at = s.find(key, at + key.size())) {
            const std::size_t value = after_separator(s, at + key.size());
            if (value != npos && value < s.size()) after_key.add(value, NameKind::Credential, false, npos);
        }
    }
}

bool names_a_credential(std::string_view key) {
    const bool chinese = std::any_of(kChineseKeys.begin(), kChineseKeys.end(),
                                     [&](std::string_view k) { return key.find(k) != std::string_view::npos; });
    return chinese || kind_of(Name(key)) != NameKind::None;
}

}  // namespace borvane
