#include "feedback/terminal_log_mask.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "feedback/mask_context.hpp"
#include "feedback/mask_engine.hpp"
#include "feedback/mask_names.hpp"
#include "feedback/mask_spans.hpp"
#include "feedback/mask_text.hpp"

namespace borvane {

namespace {

constexpr std::array<std::string_view, 6> kSecretWords{"AK_ID", "ACCESS_KEY", "SECRET", "TOKEN", "PASSWORD", "PASSWD"};

// The masking rule of the report: after a secret word (ASCII letters
// compared without case), everything behind the next '=' goes. A line
// without '=' keeps everything, and is not copied.
std::string_view mask_after_secret_words(std::string_view line, std::string& kept) {
    if (line.find('=') == std::string_view::npos) return line;
    kept.assign(line);
    thread_local std::string lower;
    lower.assign(line);
    for (char& c : lower) c = mask_text::ascii_lower(c);
    for (auto word : kSecretWords) {
        std::string lower_word(word);
        for (char& c : lower_word) c = mask_text::ascii_lower(c);
        const auto at = lower.find(lower_word);
        if (at == std::string::npos) continue;
        const auto eq = kept.find('=', at);
        if (eq == std::string::npos || eq + 1 == kept.size()) continue;
        kept.resize(eq + 1);
        kept += kMask;
        lower.resize(eq + 1);
        lower += kMask;
    }
    return kept;
}

// The most spans a thread keeps room for after a line (1 MiB).
constexpr std::size_t kSpansKept = 65536;

// The line that follows, without its break.
std::string_view next_line(std::string_view rest) {
    std::string_view line = rest.substr(0, rest.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Shorter lines hold no secret of their own ("pwd=x" is the shortest); only
// what goes on from the lines before can make them one.
constexpr std::size_t kShortestSecret = 5;
// A line of a private key's body: base64 of the width PEM and OpenSSH write
// (64 and 70), the last line of the body shorter.
constexpr std::size_t kKeyLineWidth = 40;

// The base64 text of `line` without the blanks around it, or 0 when it holds
// anything else.
std::size_t base64_width(std::string_view line) {
    std::size_t begin = 0, end = line.size();
    while (begin < end && mask_text::is_space(line[begin])) ++begin;
    while (end > begin && mask_text::is_space(line[end - 1])) --end;
    for (std::size_t i = begin; i < end; ++i)
        if (!mask_text::is_alnum(line[i]) && line[i] != '+' && line[i] != '/' && line[i] != '=') return 0;
    return end - begin;
}

// An END line of a private key whose BEGIN is not on the same line.
bool ends_private_key(std::string_view line) {
    const auto end = line.find("-----END ");
    return end != std::string_view::npos && line.find("PRIVATE KEY", end) != std::string_view::npos &&
           line.substr(0, end).find("-----BEGIN ") == std::string_view::npos;
}

// Lines in order, written to one text; what a line starts (a private key, a
// .netrc entry, a token the wrap cut) goes on in the lines after it. A key
// whose BEGIN line came before the text began is found at its END line, and
// the body lines before that are masked then.
class TextMasker {
public:
    explicit TextMasker(std::string& out) : out_(out) {}

    // One line without its break, the line after it (empty at the end), and
    // the break that follows it.
    void line(std::string_view line, std::string_view next, std::string_view line_break) {
        if (line.size() < kShortestSecret && !context_.open() && body_.empty()) {
            if (line.empty()) context_.empty_line();
            out_ += line;
            out_ += line_break;
            return;
        }
        const std::size_t width = base64_width(line);
        if (!context_.in_private_key() && ends_private_key(line)) mask_body_before();
        if (width == 0 || context_.in_private_key() || (!body_.empty() && body_.back().short_line)) body_.clear();
        // Kept by the thread between lines and reports: a long line with
        // thousands of values would otherwise pay for fresh memory each time.
        thread_local MaskSpans spans;
        thread_local std::string kept;
        spans.clear();
        const std::string_view text = mask_after_secret_words(line, kept);
        context_.add_spans(text, next, spans);
        add_rule_spans(text, spans);
        add_named_value_spans(text, spans);
        const std::size_t begin = out_.size();
        replace_spans(text, spans, out_);
        if (width > 0 && !context_.in_private_key()) body_.push_back({begin, out_.size(), width < kKeyLineWidth});
        out_ += line_break;
        if (spans.capacity() > kSpansKept) MaskSpans().swap(spans);
    }

private:
    struct BodyLine {
        std::size_t begin, end;  // in out_
        bool short_line;
    };

    // The base64 lines right before an END line with no BEGIN line before
    // them: a key whose start scrolled away. One line as long as a key's
    // makes them a body.
    void mask_body_before() {
        if (std::none_of(body_.begin(), body_.end(), [](const BodyLine& b) { return !b.short_line; })) return;
        std::string rest;
        std::size_t done = body_.front().begin;
        for (const auto& b : body_) {
            rest.append(out_, done, b.begin - done);
            const std::string_view written(out_.data() + b.begin, b.end - b.begin);
            MaskSpans whole;
            mask_text::add_span(written, 0, written.size(), whole);
            replace_spans(written, whole, rest);
            done = b.end;
        }
        rest.append(out_, done);
        out_.resize(body_.front().begin);
        out_ += rest;
        body_.clear();
    }

    std::string& out_;
    LineContext context_;
    std::vector<BodyLine> body_;
};

// A record's string under `key` is a credential when its key names one, or
// when a row of the table takes it from "key=value" and not from the value
// alone ("DB_PASS", "MYSQL_PWD").
bool holds_credential(const std::string& key, const std::string& value) {
    if (names_a_credential(key, value)) return true;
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

std::string mask_log_line(std::string_view line) {
    std::string out;
    TextMasker(out).line(line, {}, {});
    return out;
}

std::string mask_secrets_in_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    TextMasker masker(out);
    while (true) {
        const auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        const std::string_view rest = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr) line.remove_suffix(1);
        const std::string_view line_break = lf == std::string_view::npos ? std::string_view() : cr ? "\r\n" : "\n";
        masker.line(line, next_line(rest), lf == std::string_view::npos && cr ? "\r" : line_break);
        if (lf == std::string_view::npos) return out;
        text = rest;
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
    std::string body;
    body.reserve(text.size() + 1);
    TextMasker masker(body);
    while (!text.empty()) {
        auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        masker.line(line, next_line(text), "\n");
    }
    return body;
}

}  // namespace borvane
