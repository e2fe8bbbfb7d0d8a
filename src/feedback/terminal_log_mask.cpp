#include "feedback/terminal_log_mask.hpp"

#include <array>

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

}  // namespace

std::string mask_log_line(std::string_view line) {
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
