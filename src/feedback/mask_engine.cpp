#include "feedback/mask_engine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>

#include <fmt/format.h>
#include <re2/re2.h>
#include <re2/set.h>

#include "feedback/mask_rules.hpp"
#include "feedback/mask_text.hpp"

namespace borvane {

namespace {

// Bytes, not UTF-8: a log may hold broken sequences, and a value must not
// end early at one. Letters fold only where a row says (?i).
RE2::Options options(bool case_sensitive) {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_case_sensitive(case_sensitive);
    o.set_log_errors(false);
    return o;
}

re2::StringPiece piece(std::string_view s) { return re2::StringPiece(s.data(), s.size()); }

// The table compiled once; RE2 objects are immutable and shared by every
// thread that masks.
struct CompiledTable {
    std::vector<std::unique_ptr<RE2>> patterns;
    std::vector<std::unique_ptr<RE2>> stops;  // null where a row has none
    std::vector<std::array<bool, 256>> edges;  // the bytes that may stand before a match
    RE2::Set keywords{options(false), RE2::UNANCHORED};
    bool keywords_ok = false;
    std::vector<std::vector<std::size_t>> rows_of_keyword;
    std::vector<std::size_t> keywordless_rows;
    std::string errors;

    CompiledTable() {
        const auto& rules = mask_rules();
        std::map<std::string, std::size_t> keyword_index;
        for (std::size_t r = 0; r < rules.size(); ++r) {
            const MaskRule& row = rules[r];
            auto& pattern = patterns.emplace_back(std::make_unique<RE2>(row.pattern, options(true)));
            if (!pattern->ok()) {
                errors += fmt::format("{}: {}\n", row.id, pattern->error());
            } else if (row.secret < 1 || row.secret > pattern->NumberOfCapturingGroups()) {
                errors += fmt::format("{}: no capture group {}\n", row.id, row.secret);
            }
            auto& edge = edges.emplace_back();
            edge.fill(true);
            if (!row.after.empty()) {
                const RE2 one_byte(piece(row.after), options(true));
                if (!one_byte.ok()) errors += fmt::format("{} after: {}\n", row.id, one_byte.error());
                for (int c = 0; c < 256; ++c) {
                    const char byte = static_cast<char>(c);
                    edge[c] = one_byte.ok() && RE2::FullMatch(re2::StringPiece(&byte, 1), one_byte);
                }
            }
            auto& stop = stops.emplace_back();
            if (!row.stop.empty()) {
                stop = std::make_unique<RE2>(piece(row.stop), options(true));
                if (!stop->ok()) errors += fmt::format("{} stop: {}\n", row.id, stop->error());
            }
            if (row.keywords.empty()) keywordless_rows.push_back(r);
            for (auto keyword : row.keywords) {
                std::string lower(keyword);
                for (char& c : lower)
                    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                auto [at, fresh] = keyword_index.emplace(lower, rows_of_keyword.size());
                if (fresh) {
                    std::string error;
                    if (keywords.Add(RE2::QuoteMeta(lower), &error) != static_cast<int>(rows_of_keyword.size()))
                        errors += fmt::format("{} keyword {}: {}\n", row.id, keyword, error);
                    rows_of_keyword.emplace_back();
                }
                rows_of_keyword[at->second].push_back(r);
            }
        }
        keywords_ok = keywords.Compile();
        if (!keywords_ok) errors += "keywords: not compiled\n";
    }
};

const CompiledTable& compiled() {
    static const CompiledTable table;
    return table;
}

double entropy_bits(std::string_view s) {
    std::array<std::size_t, 256> counts{};
    for (unsigned char c : s) ++counts[c];
    double bits = 0;
    for (std::size_t n : counts) {
        if (n == 0) continue;
        const double p = static_cast<double>(n) / static_cast<double>(s.size());
        bits -= p * std::log2(p);
    }
    return bits;
}

// A control sequence ("\x1b[1m") ending right before `at`: the colour of
// what follows, not a part of its word.
bool after_control_sequence(std::string_view line, std::size_t at) {
    if (at < 3 || line[at - 1] < '@' || line[at - 1] > '~') return false;
    std::size_t i = at - 1;
    while (i > 0 && ((line[i - 1] >= '0' && line[i - 1] <= '?') || line[i - 1] == ' ')) --i;
    return i >= 2 && line[i - 1] == '[' && line[i - 2] == '\x1b';
}

// Whether a match of row `r` may begin at `at`: the byte before it is one
// the row allows, or there is none, or a control sequence ends there.
bool edge_before(std::size_t r, std::string_view line, std::size_t at) {
    return at == 0 || compiled().edges[r][static_cast<unsigned char>(line[at - 1])] ||
           after_control_sequence(line, at);
}

// Where a secret's edges lie inside its match costs RE2 more than finding
// the match: several passes for a short match, a slower engine for a long
// one. So a match longer than kLongMatch is masked whole (it is nearly all
// secret), and after kMatchesPerLine matches of one row a line is masked from
// there to its end: a line that dense is a dump, not a message, and looking
// at each of its matches would make it cost many times an ordinary line.
constexpr std::size_t kLongMatch = 512;
constexpr int kMatchesPerLine = 64;

// Every match of one row, left to right, each search going on where the last
// match ended: first where the match lies, then where its secret lies in it.
// The rest of a dense line goes to `rests`, where no other row's hit can make
// it step back.
void run_row(std::size_t r, std::string_view line, std::vector<RuleHit>& hits, std::vector<RuleHit>& rests) {
    const auto& table = compiled();
    const RE2& pattern = *table.patterns[r];
    const MaskRule& row = mask_rules()[r];
    if (!pattern.ok() || row.secret > pattern.NumberOfCapturingGroups()) return;
    const int groups = pattern.NumberOfCapturingGroups() + 1;
    thread_local std::vector<re2::StringPiece> match;
    match.resize(static_cast<std::size_t>(groups));
    const re2::StringPiece text = piece(line);
    re2::StringPiece found;
    int matches = 0;
    std::size_t from = 0;
    while (from <= line.size() && pattern.Match(text, from, line.size(), RE2::UNANCHORED, &found, 1)) {
        const std::size_t begin = static_cast<std::size_t>(found.data() - line.data());
        const std::size_t end = begin + found.size();
        if (!edge_before(r, line, begin)) {
            from = begin + 1;
            continue;
        }
        if (++matches > kMatchesPerLine) {
            rests.push_back({r, begin, line.size()});
            return;
        }
        from = end > from ? end : from + 1;
        re2::StringPiece secret = found;
        if (found.size() <= kLongMatch) {
            if (!pattern.Match(text, begin, end, RE2::ANCHOR_BOTH, match.data(), groups)) continue;
            int g = row.secret;
            while (g < groups && match[g].data() == nullptr) ++g;
            if (g == groups) continue;
            secret = match[g];
        }
        if (secret.empty()) continue;
        if (row.min_entropy > 0 && entropy_bits(std::string_view(secret.data(), secret.size())) < row.min_entropy)
            continue;
        if (table.stops[r] && table.stops[r]->ok() && RE2::FullMatch(secret, *table.stops[r])) continue;
        const std::size_t at = static_cast<std::size_t>(secret.data() - line.data());
        if (mask_text::is_measure(line, at, at + secret.size())) continue;
        hits.push_back({r, at, at + secret.size()});
    }
}

// A row that yields steps back where another row found a secret.
void steps_back(std::vector<RuleHit>& hits) {
    const auto& rules = mask_rules();
    if (std::none_of(hits.begin(), hits.end(), [&](const RuleHit& h) { return rules[h.rule].yields; })) return;
    std::vector<std::pair<std::size_t, std::size_t>> firm;  // (begin, end) of hits of rows that do not yield
    for (const auto& h : hits)
        if (!rules[h.rule].yields) firm.emplace_back(h.begin, h.end);
    std::sort(firm.begin(), firm.end());
    std::vector<std::size_t> furthest_end(firm.size());
    for (std::size_t i = 0; i < firm.size(); ++i)
        furthest_end[i] = std::max(firm[i].second, i > 0 ? furthest_end[i - 1] : 0);
    auto overlaps_firm = [&](const RuleHit& h) {
        const auto starts_before_end =
            std::lower_bound(firm.begin(), firm.end(), std::make_pair(h.end, std::size_t{0}));
        const auto n = static_cast<std::size_t>(starts_before_end - firm.begin());
        return n > 0 && furthest_end[n - 1] > h.begin;
    };
    std::erase_if(hits, [&](const RuleHit& h) { return rules[h.rule].yields && overlaps_firm(h); });
}

}  // namespace

std::vector<RuleHit> rule_hits(std::string_view line, RowSet rows) {
    const auto& table = compiled();
    const auto& rules = mask_rules();
    // Kept by the thread: a log of many short lines would otherwise pay for
    // fresh memory at each.
    thread_local std::vector<char> active;
    thread_local std::vector<int> found;
    active.assign(rules.size(), 0);
    for (std::size_t r : table.keywordless_rows) active[r] = 1;
    RE2::Set::ErrorInfo info{RE2::Set::kNoError};
    if (table.keywords_ok && (table.keywords.Match(piece(line), &found, &info) || info.kind == RE2::Set::kNoError)) {
        for (int k : found)
            for (std::size_t r : table.rows_of_keyword[static_cast<std::size_t>(k)]) active[r] = 1;
    } else {
        // Without its keywords the table still masks, only slower.
        std::fill(active.begin(), active.end(), 1);
    }

    std::vector<RuleHit> hits, rests;
    for (std::size_t r = 0; r < rules.size(); ++r)
        if (active[r] && (rows == RowSet::All || rules[r].after == kWordEdge)) run_row(r, line, hits, rests);
    steps_back(hits);
    hits.insert(hits.end(), rests.begin(), rests.end());
    return hits;
}

void add_rule_spans(std::string_view line, MaskSpans& spans) {
    for (const auto& h : rule_hits(line)) spans.emplace_back(h.begin, h.end);
}

std::string rule_table_errors() { return compiled().errors; }

}  // namespace borvane
