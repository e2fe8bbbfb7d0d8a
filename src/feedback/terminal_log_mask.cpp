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
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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
constexpr std::size_t npos = std::string_view::npos;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_digit(c) || is_letter(c); }
bool is_name_char(char c) { return is_alnum(c) || c == '_' || c == '-' || c == '.'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_space(char c) { return is_blank(c) || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }
bool is_base64url(char c) { return is_alnum(c) || c == '_' || c == '-'; }

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::size_t ifind(std::string_view s, std::string_view lower_word, std::size_t from = 0) {
    for (std::size_t i = from; i + lower_word.size() <= s.size(); ++i)
        if (iequals(s.substr(i, lower_word.size()), lower_word)) return i;
    return npos;
}

std::size_t skip_blanks(std::string_view s, std::size_t i) {
    while (i < s.size() && is_blank(s[i])) ++i;
    return i;
}

// A secret from `begin` to `end`, without the blanks around it.
void add_span(std::string_view s, std::size_t begin, std::size_t end, Spans& spans) {
    while (begin < end && is_space(s[begin])) ++begin;
    while (end > begin && is_space(s[end - 1])) --end;
    if (end > begin) spans.emplace_back(begin, end);
}

// A value starting at `i`: the inside of a quoted one, else the run up to
// white space or a quote (in an address's query also up to '&' or '#').
std::pair<std::size_t, std::size_t> value_at(std::string_view s, std::size_t i, bool in_query = false) {
    if (i < s.size() && is_quote(s[i])) {
        const auto close = s.find(s[i], i + 1);
        return {i + 1, close == npos ? s.size() : close};
    }
    std::size_t e = i;
    while (e < s.size() && !is_space(s[e]) && !is_quote(s[e]) && !(in_query && (s[e] == '&' || s[e] == '#'))) ++e;
    return {i, e};
}

// Words of a command line: runs without blanks, a quoted part (with its
// blanks) belonging to the word it stands in.
struct Word {
    std::size_t begin, end;
};
std::vector<Word> words_of(std::string_view s) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (true) {
        while (i < s.size() && is_space(s[i])) ++i;
        if (i == s.size()) return words;
        const std::size_t begin = i;
        while (i < s.size() && !is_space(s[i])) {
            if (is_quote(s[i])) {
                const auto close = s.find(s[i], i + 1);
                i = close == npos ? s.size() : close + 1;
            } else {
                ++i;
            }
        }
        words.push_back({begin, i});
    }
}

std::string_view text_of(std::string_view s, Word w) { return s.substr(w.begin, w.end - w.begin); }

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

std::string normalised_name(std::string_view raw) {
    std::string name;
    for (char c : raw) name += c == '-' ? '_' : ascii_lower(c);
    name.erase(0, std::min(name.find_first_not_of('_'), name.size()));
    return name;
}

bool is_credential_name(std::string_view raw, bool environment_names = true) {
    const std::string name = normalised_name(raw);
    for (auto v : kVocabularyTokens)
        if (name == v) return false;
    for (auto w : kKeyEndings)
        if (ends_with(name, w)) return true;
    // Environment names: WANDB_KEY, STRIPE_SECRET_KEY. Written in lower case
    // ("primary_key", "cache_key") such a name is mostly a setting.
    return environment_names && raw.size() > 4 && ends_with(raw, "_KEY") &&
           std::all_of(raw.begin(), raw.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_'; });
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

// ---------------------------------------------------------------- addresses

void token_shapes(std::string_view s, Spans& spans);

bool looks_like_token(std::string_view user) {
    return user.size() >= 16 && std::any_of(user.begin(), user.end(), is_digit) &&
           std::any_of(user.begin(), user.end(), is_letter) &&
           std::all_of(user.begin(), user.end(), [](char c) { return is_base64url(c) || c == '.' || c == '~'; });
}

bool is_secret_query_name(std::string_view raw) {
    const std::string name = normalised_name(raw);
    return name == "sig" || name == "key" || ends_with(name, "signature") || is_credential_name(raw);
}

// In every address: "user:password@" (the password), a token standing as the
// user, secret query values and a webhook's path.
void addresses(std::string_view s, Spans& spans) {
    for (auto at = s.find("://"); at != npos; at = s.find("://", at + 3)) {
        const std::size_t begin = at + 3;
        std::size_t end = begin;
        while (end < s.size() && !is_space(s[end]) && !is_quote(s[end]) && s[end] != '<' && s[end] != '>') ++end;
        std::size_t authority_end = begin;
        while (authority_end < end && s[authority_end] != '/' && s[authority_end] != '?' && s[authority_end] != '#')
            ++authority_end;
        const auto authority = s.substr(begin, authority_end - begin);
        const auto last_at = authority.rfind('@');
        std::string_view host = authority;
        if (last_at != npos) {
            const auto user = authority.substr(0, last_at);
            const auto colon = user.find(':');
            if (colon != npos) {
                add_span(s, begin + colon + 1, begin + last_at, spans);
            } else if (looks_like_token(user)) {
                // A token of a known shape keeps its prefix (that rule's).
                Spans shaped;
                token_shapes(user, shaped);
                if (shaped.empty()) add_span(s, begin, begin + last_at, spans);
            }
            host = authority.substr(last_at + 1);
        }

        std::size_t path_end = authority_end;
        while (path_end < end && s[path_end] != '?' && s[path_end] != '#') ++path_end;
        // A webhook's address is its credential: what follows the hook
        // segment (or, on a "hooks." host, the first segment) goes.
        const bool hook_host = ifind(host, "hooks.") == 0;
        for (std::size_t seg = authority_end; seg < path_end;) {
            const std::size_t seg_end = std::min(s.find('/', seg + 1), path_end);
            const auto name = s.substr(seg + 1, seg_end - seg - 1);
            if ((hook_host && seg == authority_end) || iequals(name, "hook") || iequals(name, "hooks") ||
                iequals(name, "webhook") || iequals(name, "webhooks")) {
                if (seg_end < path_end) add_span(s, seg_end + 1, path_end, spans);
                break;
            }
            seg = seg_end;
        }

        if (path_end < end && s[path_end] == '?') {
            const std::size_t query_end = std::min(s.find('#', path_end), end);
            for (std::size_t p = path_end + 1; p < query_end;) {
                const std::size_t p_end = std::min(s.find('&', p), query_end);
                const auto eq = s.find('=', p);
                if (eq < p_end && is_secret_query_name(s.substr(p, eq - p))) add_span(s, eq + 1, p_end, spans);
                p = p_end + 1;
            }
        }
    }
}

// ---------------------------------------------------------------- shapes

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
    static constexpr auto upper_digit = [](char c) { return (c >= 'A' && c <= 'Z') || is_digit(c); };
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
        if (s.substr(i, 3) == "eyJ") {
            // A JWT: three Base64url parts joined by dots, the first two
            // JSON objects (so both start "eyJ"), the signature possibly empty.
            std::size_t end = i;
            std::size_t parts[3] = {0, 0, 0};
            int dots = 0;
            for (int part = 0; part < 3; ++part) {
                const std::size_t start = end;
                while (end < s.size() && is_base64url(s[end])) ++end;
                parts[part] = end - start;
                if (part == 2 || end == s.size() || s[end] != '.') break;
                ++end;
                ++dots;
            }
            if (dots == 2 && parts[0] >= 10 && parts[1] >= 4 && s.substr(i + parts[0] + 1, 3) == "eyJ") {
                // An unsigned token keeps its last dot, as a signed one keeps
                // what follows its signature.
                spans.emplace_back(i + 3, parts[2] == 0 ? end - 1 : end);
                i = end;
                continue;
            }
        }
        for (const auto& shape : shapes) {
            if (s.substr(i, shape.prefix.size()) != shape.prefix) continue;
            const std::size_t begin = i + shape.prefix.size();
            std::size_t end = begin;
            bool digit = false;
            for (; end < s.size() && shape.allowed(s[end]); ++end) digit = digit || is_digit(s[end]);
            if (end - begin < shape.min_length || (shape.needs_digit && !digit)) continue;
            if (shape.exact &&
                (end - begin != shape.min_length || (end < s.size() && (is_alnum(s[end]) || s[end] == '_'))))
                continue;
            spans.emplace_back(begin, end);
            break;
        }
    }
}

// "Bearer x" wherever it stands. A credential, unlike a word of a sentence
// ("Bearer authentication"), has a digit or is long.
void bearer_tokens(std::string_view s, Spans& spans) {
    for (auto at = ifind(s, "bearer"); at != npos; at = ifind(s, "bearer", at + 6)) {
        if (at > 0 && is_name_char(s[at - 1])) continue;
        const std::size_t begin = skip_blanks(s, at + 6);
        if (begin == at + 6) continue;
        std::size_t end = begin;
        while (end < s.size() && (is_alnum(s[end]) || std::string_view("-._~+/").find(s[end]) != npos)) ++end;
        while (end < s.size() && s[end] == '=') ++end;
        const auto token = s.substr(begin, end - begin);
        if ((token.size() >= 8 && std::any_of(token.begin(), token.end(), is_digit)) || token.size() >= 20)
            spans.emplace_back(begin, end);
    }
}

// ---------------------------------------------------------------- names

// The cookie values of a Cookie or Set-Cookie header between `begin` and
// `end`; the attributes of a set cookie stay.
void cookie_values(std::string_view s, std::size_t begin, std::size_t end, Spans& spans) {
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

NameKind kind_of(std::string_view raw, bool environment_names = true) {
    const std::string name = normalised_name(raw);
    if (ends_with(name, "authorization")) return NameKind::Authorization;
    if (ends_with(name, "cookie")) return NameKind::Cookie;
    return is_credential_name(raw, environment_names) ? NameKind::Credential : NameKind::None;
}

void add_value(std::string_view s, std::size_t at, NameKind kind, bool in_query, std::size_t quote_before,
               Spans& spans) {
    auto [begin, end] = value_at(s, at, in_query);
    if (kind == NameKind::Cookie) {
        // The header's value runs to the end of the line, or to the quote
        // that opened the header ("-H 'Cookie: a=1; b=2'").
        if (!is_quote(s[at])) end = quote_before != npos ? std::min(s.find(s[quote_before], at), s.size()) : s.size();
        cookie_values(s, begin, end, spans);
        return;
    }
    if (kind == NameKind::Authorization) {
        // "Bearer x", "Basic x", "token x": the scheme stays, the credential goes.
        std::size_t word = begin;
        while (word < end && is_letter(s[word])) ++word;
        if (word > begin && word < s.size() && is_blank(s[word])) {
            const std::size_t next = skip_blanks(s, word);
            if (next < s.size() && !is_space(s[next]) && !is_quote(s[next])) {
                begin = next;
                if (!is_quote(s[at])) end = value_at(s, next).second;
            }
        }
    }
    add_span(s, begin, end, spans);
}

void named_values(std::string_view s, Spans& spans) {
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
        // The closing quote of a quoted name: "api_key": "…".
        if (quote_before != npos && after < s.size() && s[after] == s[quote_before]) ++after;
        const std::size_t value = after_separator(s, after);
        const bool option_value = value == npos && option && after < s.size() && is_blank(s[after]);
        // Most words assign nothing: their names need no closer look.
        // A name right after "://" is the user of an address, whose password
        // the address rule takes without the host behind it.
        if ((value == npos && !option_value) || value == s.size() || (i >= 3 && s.substr(i - 3, 3) == "://")) {
            i = end;
            continue;
        }
        NameKind kind = kind_of(raw);
        // Two words make one name ("API key: …", "Secret Key = …", and a
        // tokenizer's "eos token: </s>").
        bool two_words = false;
        if (i >= 2 && s[i - 1] == ' ' && is_name_char(s[i - 2])) {
            std::size_t first = i - 2;
            while (first > 0 && is_name_char(s[first - 1])) --first;
            std::string joined(s.substr(first, i - 1 - first));
            joined += '_';
            joined += raw;
            // Not as an environment name: "PRIMARY KEY" is SQL.
            const NameKind joined_kind = kind_of(joined, false);
            const std::string name = normalised_name(joined);
            if (std::find(kVocabularyTokens.begin(), kVocabularyTokens.end(), name) != kVocabularyTokens.end()) {
                kind = NameKind::None;
            } else if (kind == NameKind::None && joined_kind == NameKind::Credential) {
                kind = NameKind::Credential;
                two_words = true;
            }
        }
        if (kind != NameKind::None) {
            const bool in_query = i > 0 && (s[i - 1] == '?' || s[i - 1] == '&');
            if (value != npos) {
                add_value(s, value, kind, in_query, quote_before, spans);
            } else if (!two_words) {
                // "--token hf_…": the next word, unless it is another option.
                const std::size_t next = skip_blanks(s, after);
                if (next < s.size() && s[next] != '-') add_value(s, next, NameKind::Credential, false, npos, spans);
            }
        }
        i = end;
    }
    for (auto key : kChineseKeys) {
        for (auto at = s.find(key); at != npos; at = s.find(key, at + key.size())) {
            const std::size_t value = after_separator(s, at + key.size());
            if (value != npos && value < s.size()) add_value(s, value, NameKind::Credential, false, npos, spans);
        }
    }
}

// ---------------------------------------------------------------- commands

std::string_view program_name(std::string_view word) {
    if (auto slash = word.rfind('/'); slash != npos) word.remove_prefix(slash + 1);
    return word;
}

bool ends_command(std::string_view word) {
    return word == ";" || word == "&&" || word == "||" || word == "|" || word == "&";
}

bool one_of(std::string_view word, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), word) != names.end();
}

// Passwords given on a command line: mysql -pX, sshpass -p X,
// docker login -p X and curl -u user:X.
void command_passwords(std::string_view s, const std::vector<Word>& words, Spans& spans) {
    auto value = [&](std::size_t at) { return value_at(s, at); };
    for (std::size_t k = 0; k < words.size(); ++k) {
        const auto program = program_name(text_of(s, words[k]));
        auto each_argument = [&](auto&& f) {
            for (std::size_t j = k + 1; j < words.size() && !ends_command(text_of(s, words[j])); ++j)
                if (!f(j)) return;
        };
        if (one_of(program, {"mysql", "mysqldump", "mysqladmin", "mysqlimport", "mysqlcheck", "mysqlsh", "mariadb",
                             "mariadb-dump", "mariadb-admin"})) {
            // Only the attached form: "-p name" asks for the password and
            // names a database.
            each_argument([&](std::size_t j) {
                const auto w = text_of(s, words[j]);
                if (w.size() > 2 && w.substr(0, 2) == "-p") {
                    const auto [b, e] = value(words[j].begin + 2);
                    add_span(s, b, e, spans);
                }
                return true;
            });
        } else if (program == "sshpass") {
            // Its own options come before the command it runs ("ssh -p 22").
            for (std::size_t j = k + 1; j < words.size(); ++j) {
                const auto w = text_of(s, words[j]);
                if (w == "-p" || (w.size() > 2 && w.substr(0, 2) == "-p")) {
                    if (w.size() > 2 || j + 1 < words.size()) {
                        const auto [b, e] = value(w.size() > 2 ? words[j].begin + 2 : words[j + 1].begin);
                        add_span(s, b, e, spans);
                    }
                    break;
                }
                if (w == "-f" || w == "-d") ++j;
                else if (w.empty() || w[0] != '-') break;
            }
        } else if (one_of(program, {"docker", "podman", "nerdctl", "buildah", "skopeo", "helm"})) {
            bool login = false;
            for (std::size_t j = k + 1; j < words.size() && !ends_command(text_of(s, words[j])); ++j) {
                const auto w = text_of(s, words[j]);
                if (w == "login") login = true;
                if (!login) continue;
                if (w == "-p" && j + 1 < words.size()) {
                    const auto [b, e] = value(words[j + 1].begin);
                    add_span(s, b, e, spans);
                } else if (w.size() > 2 && w.substr(0, 2) == "-p") {
                    const auto [b, e] = value(words[j].begin + 2);
                    add_span(s, b, e, spans);
                }
            }
        } else if (program == "curl") {
            each_argument([&](std::size_t j) {
                const auto w = text_of(s, words[j]);
                std::size_t at = npos;
                if (one_of(w, {"-u", "--user", "-U", "--proxy-user"}) && j + 1 < words.size()) {
                    at = words[j + 1].begin;
                } else if (w.size() > 2 && (w.substr(0, 2) == "-u" || w.substr(0, 2) == "-U")) {
                    at = words[j].begin + 2;
                } else if (w.substr(0, 7) == "--user=" || w.substr(0, 13) == "--proxy-user=") {
                    at = words[j].begin + w.find('=') + 1;
                }
                if (at != npos) {
                    // "user:password"; without a colon curl asks for it.
                    const auto [b, e] = value(at);
                    const auto colon = s.find(':', b);
                    if (colon < e) add_span(s, colon + 1, e, spans);
                }
                return true;
            });
        }
    }
}

// A .pgpass line: host:port:database:user:password, ':' in a field written
// "\:".
void pgpass_line(std::string_view s, Spans& spans) {
    std::size_t begin = 0, end = s.size();
    while (begin < end && is_space(s[begin])) ++begin;
    while (end > begin && is_space(s[end - 1])) --end;
    std::vector<std::size_t> colons;
    for (std::size_t i = begin; i < end; ++i) {
        if (is_space(s[i])) return;
        if (s[i] == '\\') ++i;
        else if (s[i] == ':') colons.push_back(i);
    }
    if (colons.size() != 4) return;
    auto field = [&](int n) {
        const std::size_t b = n == 0 ? begin : colons[n - 1] + 1;
        const std::size_t e = n == 4 ? end : colons[n];
        return s.substr(b, e - b);
    };
    const auto port = field(1);
    const bool port_ok =
        port == "*" || (!port.empty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), is_digit));
    auto named = [](std::string_view f) { return f == "*" || std::any_of(f.begin(), f.end(), is_letter); };
    if (!field(0).empty() && port_ok && named(field(2)) && named(field(3)) && !field(4).empty())
        spans.emplace_back(colons[3] + 1, end);
}

// A .netrc line of keyword-value pairs ("machine h login u password p");
// answers whether the line is one, and masks the passwords.
bool netrc_line(std::string_view s, const std::vector<Word>& words, bool continues_entry, Spans& spans) {
    if (words.empty()) return false;
    const auto first = text_of(s, words[0]);
    if (!(first == "machine" || first == "default" ||
          (continues_entry && one_of(first, {"login", "password", "account"}))))
        return false;
    Spans found;
    for (std::size_t j = 0; j < words.size(); ++j) {
        const auto w = text_of(s, words[j]);
        if (w == "default") continue;
        if (!one_of(w, {"machine", "login", "password", "account", "port"}) || j + 1 == words.size()) return false;
        if (w == "password") {
            const auto [b, e] = value_at(s, words[j + 1].begin);
            add_span(s, b, e, found);
        }
        ++j;
    }
    spans.insert(spans.end(), found.begin(), found.end());
    return true;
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

// Lines in order; what a line starts (a private key, a .netrc entry) goes on
// in the lines after it.
class LineMasker {
public:
    std::string mask(std::string_view line) {
        const std::string kept = mask_after_secret_words(line);
        Spans spans;
        private_keys(kept, spans);
        const auto words = words_of(kept);
        in_netrc_ = netrc_line(kept, words, in_netrc_, spans);
        addresses(kept, spans);
        token_shapes(kept, spans);
        bearer_tokens(kept, spans);
        named_values(kept, spans);
        command_passwords(kept, words, spans);
        pgpass_line(kept, spans);
        return replace_spans(kept, std::move(spans));
    }

private:
    // Everything between "-----BEGIN … PRIVATE KEY…-----" and "-----END".
    void private_keys(std::string_view s, Spans& spans) {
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

    bool in_private_key_ = false;
    bool in_netrc_ = false;
};

}  // namespace

std::string mask_log_line(std::string_view line) { return LineMasker().mask(line); }

std::string mask_secrets_in_text(std::string_view text) {
    LineMasker masker;
    std::string out;
    out.reserve(text.size());
    while (true) {
        const auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr) line.remove_suffix(1);
        out += masker.mask(line);
        if (cr) out += '\r';
        if (lf == npos) return out;
        out += '\n';
        text.remove_prefix(lf + 1);
    }
}

nlohmann::json mask_secrets_in_json(nlohmann::json value) {
    if (value.is_string()) return mask_secrets_in_text(value.get_ref<const std::string&>());
    if (value.is_object()) {
        for (auto& [key, item] : value.items()) {
            const bool chinese = std::any_of(kChineseKeys.begin(), kChineseKeys.end(),
                                             [&](std::string_view k) { return key.find(k) != std::string::npos; });
            if (item.is_string() && !item.get_ref<const std::string&>().empty() &&
                (chinese || kind_of(key) != NameKind::None))
                item = std::string(kMask);
            else item = mask_secrets_in_json(std::move(item));
        }
    } else if (value.is_array()) {
        for (auto& item : value) item = mask_secrets_in_json(std::move(item));
    }
    return value;
}

std::string mask_terminal_log(const std::optional<std::string>& terminal_logs) {
    std::string_view text = terminal_logs ? std::string_view(*terminal_logs) : std::string_view("无控制台输出");
    LineMasker masker;
    std::string body;
    body.reserve(text.size() + 1);
    while (!text.empty()) {
        auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf != npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        body += masker.mask(line);
        body += '\n';
        text = lf == npos ? std::string_view() : text.substr(lf + 1);
    }
    return body;
}

}  // namespace borvane
