#include "feedback/mask_names.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "feedback/mask_text.hpp"
#include "feedback/mask_words.hpp"

namespace borvane {

namespace {

using namespace mask_text;

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

constexpr std::array<std::string_view, 4> kChineseKeys{"密码", "口令", "令牌", "密钥"};
constexpr std::string_view kFullWidthColon = "：";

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
        // Only this part's '=': a part without one must not send the search
        // to the end of the line, once for every part.
        const auto eq = s.substr(0, p_end).find('=', name_begin);
        const std::size_t name_end = eq < p_end ? eq : p_end;
        std::string_view name = s.substr(name_begin, name_end - name_begin);
        while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
        const bool attribute =
            std::any_of(kAttributes.begin(), kAttributes.end(), [&](std::string_view a) { return iequals(a, name); });
        if (!attribute) add_span(s, eq < p_end ? eq + 1 : name_begin, p_end, spans);
        p = p_end + 1;
    }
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
        if (kind == NameKind::Pair && !is_encoded_pair(s_.substr(begin, end - begin))) return;
        if (is_measure(s_, begin, end)) return;
        add_span(s_, begin, end, spans_);
    }

    // A bare word after a credential word ("password Lab-Wifi-9x"), taken
    // only when it looks like a secret: "password manager" is a sentence.
    void add_word(std::size_t at) {
        const auto [begin, end] = value_at(s_, at, false, &ends_);
        if (looks_secret(s_.substr(begin, end - begin))) add(at, NameKind::Credential, false, npos);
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
        // Or the next word: of an option ("--token hf_…"), or of a bare
        // credential word ("add-authtoken X", "password X").
        bool next_word = value == npos && after < s.size() && is_blank(s[after]) && quote_before == npos;
        // A bare word's next word counts only when it looks like a secret:
        // looked at first, since it is cheaper than the name.
        if (next_word && !option) {
            const auto [b, e] = value_at(s, skip_blanks(s, after));
            next_word = looks_secret(s.substr(b, e - b));
        }
        // Most words assign nothing, and most names end in no credential
        // word: neither needs a closer look. A name right after "://" is the
        // user of an address, whose password the address rule takes without
        // the host behind it.
        if ((value == npos && !next_word) || value == s.size() || !may_end_a_name(raw) ||
            (i >= 3 && s.substr(i - 3, 3) == "://")) {
            i = end;
            continue;
        }
        NameKind kind = name_kind(raw);
        // Two words make one name ("API key: …", "Secret Key = …", and a
        // tokenizer's "eos token: </s>"), but not as an environment name:
        // "PRIMARY KEY" is SQL.
        bool two_words = false;
        if (i >= 2 && s[i - 1] == ' ' && is_name_char(s[i - 2])) {
            std::size_t first = i - 2;
            while (first > 0 && is_name_char(s[first - 1])) --first;
            const std::string_view first_word = s.substr(first, i - 1 - first);
            if (names_vocabulary(first_word, raw)) {
                kind = NameKind::None;
            } else if (kind == NameKind::None && name_kind(first_word, raw) == NameKind::Credential) {
                kind = NameKind::Credential;
                two_words = true;
            }
        }
        if (kind != NameKind::None) {
            const bool in_query = i > 0 && (s[i - 1] == '?' || s[i - 1] == '&');
            const std::size_t next = skip_blanks(s, after);
            if (value != npos) {
                values.add(value, kind, in_query, quote_before);
            } else if (two_words || next == s.size() || s[next] == '-') {
                // Another option, or nothing: no value.
            } else if (option) {
                values.add(next, NameKind::Credential, false, npos);
            } else if (kind == NameKind::Credential) {
                values.add_word(next);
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

bool names_a_credential(std::string_view key, std::string_view value) {
    const bool chinese = std::any_of(kChineseKeys.begin(), kChineseKeys.end(),
                                     [&](std::string_view k) { return key.find(k) != std::string_view::npos; });
    if (chinese) return true;
    const NameKind kind = name_kind(key);
    if (kind == NameKind::Pair) return is_encoded_pair(value);
    return kind != NameKind::None && !is_measure(value, 0, value.size());
}

}  // namespace borvane
