// Masking time of whole logs in the shapes that cost most per byte (empty
// lines, lines of one character, lines holding every keyword, Cookie headers
// of parts without '=', …), each as a ratio to an ordinary log of the same
// size; then of 200 KB lines built to come close to the rules (scrollback
// joins wrapped rows, so lines that long happen), each as a ratio to an
// ordinary 200 KB line. Both references are masked in the same run. Figures
// only; MASK_BENCH_ALL=1 lists every 200 KB line, not only the slowest.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <ctime>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "feedback/mask_rules.hpp"
#include "feedback/terminal_log_mask.hpp"
#include "tests/support/secret_lines.hpp"

using namespace borvane;
namespace {

constexpr std::size_t kLineBytes = 200 * 1024;

std::string repeated(const std::string& piece, const std::string& joint) {
    std::string line;
    line.reserve(kLineBytes + piece.size() + joint.size());
    while (line.size() < kLineBytes) line += piece + joint;
    return line;
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The thread's processor time, the best of a few rounds: the machine is
// shared, and a slow round says more about the neighbours than about the
// masking.
double best_ms(const std::string& line, int rounds = 3) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const double start = thread_cpu_ms();
        const std::string out = mask_terminal_log(line);
        const double ms = thread_cpu_ms() - start;
        if (out.empty() && !line.empty()) return -1;
        best = std::min(best, ms);
    }
    return best;
}

struct Case {
    std::string name;
    std::string line;
    double ms = 0;
    double ratio = 0;  // to the ordinary line measured right beside it
};

std::string filled(const std::string& piece, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) text += piece;
    return text;
}

// Logs of 5 MB, each measured between two measurements of an ordinary log of
// the same size, the worst of them last.
void log_shapes() {
    constexpr std::size_t kLogBytes = 5 << 20;
    std::string keywords;
    for (const auto& row : mask_rules())
        for (auto keyword : row.keywords) keywords += std::string(keyword) + " ";
    keywords += "password token secret api_key Authorization: Cookie: 密码 口令 令牌 密钥 -----BEGIN machine login";
    // Without '=', which would let the report's own rule cut the line short.
    std::string families;
    for (const auto& f : testing::family_lines()) families += f.line + " ";
    std::replace(families.begin(), families.end(), '=', ':');
    std::mt19937 random(7);
    auto random_text = [&](std::size_t line_bytes, std::string_view alphabet) {
        std::string text;
        text.reserve(kLogBytes + line_bytes + 1);
        while (text.size() < kLogBytes) {
            for (std::size_t i = 0; i < line_bytes; ++i) text += alphabet[random() % alphabet.size()];
            text += '\n';
        }
        return text;
    };
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::vector<std::pair<std::string, std::string>> shapes = {
        {"empty lines", filled("\n", kLogBytes)},
        {"lines of one character", filled("x\n", kLogBytes)},
        {"lines of five characters", filled("abcde\n", kLogBytes)},
        {"lines holding every keyword", filled(keywords + "\n", kLogBytes)},
        {"200 KB lines of every keyword over and over", filled(filled(keywords + " ", 200 << 10) + "\n", kLogBytes)},
        {"800 KB Cookie headers of parts without '='",
         filled("Cookie: " + filled("ab; ", 800 << 10) + "\n", kLogBytes)},
        {"200 KB lines of random letters", random_text(200 << 10, letters)},
        {"lines of random base64, a key's width", random_text(64, letters + "+/")},
        {"tokens cut by the line wrap",
         filled("Your token has been saved: hf_IEVc\nwUbzKqLmNoPqRsTuVwXyZaBcDeFgHiJk ok\n", kLogBytes)},
        {"names in every spelling",
         filled(R"({"SecretAccessKey": "a1-b2", "accessKey": "c3"} password manager token is here wpaPsk=x9)"
                "\n",
                kLogBytes)},
        {"lines holding a secret of every family", filled(families + "\n", kLogBytes)},
    };
    const std::string ordinary = filled("[00123] Episode 3 frame 861 recorded, fps 30.0, queue ok\n", kLogBytes);
    double before = best_ms(ordinary, 3), reference = before;
    std::vector<Case> results;
    for (const auto& [name, text] : shapes) {
        const double ms = best_ms(text, 3);
        const double after = best_ms(ordinary, 3);
        results.push_back({name, {}, ms, ms / std::max(before, after)});
        reference = std::min(reference, after);
        before = after;
    }
    fmt::print("ordinary 5 MB log: {:.1f} ms at best\n", reference);
    for (const auto& c : results) fmt::print("  {:<62} {:>9.1f} ms {:>6.2f}x\n", c.name, c.ms, c.ratio);
    const auto worst = std::max_element(results.begin(), results.end(),
                                        [](const Case& a, const Case& b) { return a.ratio < b.ratio; });
    fmt::print("worst log shape: {:.2f}x an ordinary log of the same size (target at most 4x): {}\n", worst->ratio,
               worst->name);
}

}  // namespace

int main() {
    log_shapes();
    std::vector<Case> cases;
    auto add = [&](std::string name, const std::string& piece) {
        cases.push_back({name + " (joined)", repeated(piece, "")});
        cases.push_back({name + " (blank between)", repeated(piece, " ")});
    };
    add("a://", "a://");
    add("api_key:", "api_key:");
    add("密码:", "密码:");
    for (const auto& f : testing::family_lines()) {
        const std::string who = f.rule.empty() ? "\"" + f.line.substr(0, 12) + "…\"" : f.rule;
        add(who + " secret", f.line);
        add(who + " near miss", f.near_miss);
        // The line cut in the middle of its secret: as far into the pattern
        // as a line can get without matching it.
        const auto at = f.line.find(f.secret);
        if (at != std::string::npos) add(who + " cut secret", f.line.substr(0, at + f.secret.size() / 2));
    }
    for (const auto& row : mask_rules())
        for (auto keyword : row.keywords) {
            add(fmt::format("{} keyword {}", row.id, keyword), std::string(keyword));
            add(fmt::format("{} keyword {}=", row.id, keyword), std::string(keyword) + "=a1");
        }

    // Each line is measured between two measurements of the ordinary line,
    // so that its ratio compares rounds run under the same load.
    const std::string ordinary = repeated("[00123] Episode 3 frame 861 recorded, fps 30.0, queue ok", " ");
    double reference = best_ms(ordinary, 5);
    double before = reference;
    auto measure = [&](Case& c, int rounds) {
        c.ms = best_ms(c.line, rounds);
        const double after = best_ms(ordinary, rounds);
        c.ratio = c.ms / std::max(before, after);
        reference = std::min(reference, after);
        before = after;
    };
    for (auto& c : cases) measure(c, 3);
    // The slowest again with more rounds: a neighbour's burst can spoil three
    // rounds in a row, and these are the figures that count.
    auto slower = [](const Case& a, const Case& b) { return a.ratio > b.ratio; };
    std::sort(cases.begin(), cases.end(), slower);
    for (std::size_t i = 0; i < std::min<std::size_t>(24, cases.size()); ++i) measure(cases[i], 9);
    std::sort(cases.begin(), cases.end(), slower);
    fmt::print("ordinary 200 KB line: {:.3f} ms at best\n", reference);
    fmt::print("{} lines of 200 KB near the rules; the slowest against the ordinary line beside them:\n", cases.size());
    const std::size_t shown = std::getenv("MASK_BENCH_ALL") ? cases.size() : std::min<std::size_t>(12, cases.size());
    for (std::size_t i = 0; i < shown; ++i)
        fmt::print("  {:<62} {:>9.3f} ms {:>6.2f}x\n", cases[i].name, cases[i].ms, cases[i].ratio);
    fmt::print("repeats that once took seconds:\n");
    for (const auto& c : cases)
        if (c.name.starts_with("a:// ") || c.name.starts_with("api_key: ") || c.name.starts_with("密码: "))
            fmt::print("  {:<62} {:>9.3f} ms {:>6.2f}x\n", c.name, c.ms, c.ratio);
    const auto over = std::count_if(cases.begin(), cases.end(), [](const Case& c) { return c.ratio > 4; });
    fmt::print("worst 200 KB near-match line: {:.2f}x the ordinary line (target at most 4x; {} lines over)\n",
               cases.front().ratio, over);
    return 0;
}
