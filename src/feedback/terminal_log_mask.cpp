#include "feedback/terminal_log_mask.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "feedback/mask_context.hpp"
#include "feedback/mask_engine.hpp"
#include "feedback/mask_names.hpp"
#include "feedback/mask_spans.hpp"

namespace borvane {

namespace {

constexpr std::array<std::string_view, 6> kSecretWords{"AK_ID", "ACCESS_KEY", "SECRET", "TOKEN", "PASSWORD", "PASSWD"};

// ASCII only: the process locale must not change which bytes match.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The masking rule of the report: after a secret word (ASCII letters
// compared without case), everything behind the next '=' goes.
std::string mask_after_secret_words(std::string_view line) {
    std::string out(line);
    std::string lower(line);
    for (char& c : lower) c = ascii_lower(c);
    for (auto word : kSecretWords) {
        std::string lower_word(word);
        for (char& c : lower_word) c = ascii_lower(c);
        const auto at = lower.find(lower_word);
        if (at == std::string::npos) continue;
        const auto eq = out.find('=', at);
        if (eq == std::string::npos || eq + 1 == out.size()) continue;
        out.resize(eq + 1);
        out += kMask;
        lower.resize(eq + 1);
        lower += kMask;
    }
    return out;
}

// The most spans a thread keeps room for after a line (1 MiB).
constexpr std::size_t kSpansKept = 65536;

// Lines in order; what a line starts (a private key, a .netrc entry) goes on
// in the lines after it.
class LineMasker {
public:
    std::string mask(std::string_view line) {
        const std::string kept = mask_after_secret_words(line);
        // Kept by the thread between lines and reports: a long line with
        // thousands of values would otherwise pay for fresh memory each time.
        thread_local MaskSpans spans;
        spans.clear();
        context_.add_spans(kept, spans);
        add_rule_spans(kept, spans);
        add_named_value_spans(kept, spans);
        std::string out = replace_spans(kept, spans);
        if (spans.capacity() > kSpansKept) MaskSpans().swap(spans);
        return out;
    }

private:
    LineContext context_;
};

// A record's string under `key` is a credential when its key names one, or
// when a row of the table takes it from "key=value" and not from the value
// alone ("DB_PASS", "MYSQL_PWD").
bool holds_credential(const std::string& key, const std::string& value) {
    if (names_a_credential(key)) return true;
    const std::size_t offset = key.size() + 1;
    const auto alone = rule_hits(value);
    for (const auto& h : rule_hits(key + "=" + value)) {
        const bool same_as_alone = std::any_of(alone.begin(), alone.end(), [&](const RuleHit& a) {
            return a.begin + offset == h.begin && a.end + offset == h.end;
        });
        if (h.begin >= offset && !same_as_alone) return true;
    }
    return false;
}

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
        if (lf == std::string_view::npos) return out;
        out += '\n';
        text.remove_prefix(lf + 1);
    }
}

nlohmann::json mask_secrets_in_json(nlohmann::json value) {
    if (value.is_string()) return mask_secrets_in_text(value.get_ref<const std::string&>());
    if (value.is_object()) {
        for (auto& [key, item] : value.items()) {
            if (item.is_string() && !item.get_ref<const std::string&>().empty() &&
                holds_credential(key, item.get_ref<const std::string&>()))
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
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        body += masker.mask(line);
        body += '\n';
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    }
    return body;
}

}  // namespace borvane
