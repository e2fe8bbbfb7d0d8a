#include "feedback/mask_engine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>

#include <fmt/format.h>
#include <re2/re2.h>
#include <re2/set.h>

#include "feedback/mask_keywords.hpp"
#include "feedback/mask_rules.hpp"
#include "feedback/mask_text.hpp"

namespace borvane {

namespace {

// Bytes, not UTF-8: a log may hold broken sequences, and a value must not
// end early at one. Letters fold only where a row says (?i).
RE2::Options options() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_log_errors(false);
    return o;
}

re2::StringPiece piece(std::string_view s) { return re2::StringPiece(s.data(), s.size()); }

// The table compiled once; RE2 objects are immutable and shared by every
// thread that masks.
struct CompiledTable {
    std::vector<std::unique_ptr<RE2>> patterns;
    std::vector<std::unique_ptr<RE2>> stops;   // null where a row has none
    std::vector<std::array<bool, 256>> edges;  // the bytes that may stand before a match
    std::vector<std::vector<std::size_t>> rows_of_keyword;
    std::vector<std::size_t> keywordless_rows;
    std::unique_ptr<KeywordFinder> keywords;
    // The rows that are no tokens tried at their prefixes, as one set: a pass
    // over a line says which of them match anywhere in it, so a line that
    // wakes many of them costs one pass, not one for each. (The tokens' rows
    // stay out: together their counted lengths make the set's automaton
    // large on a line of random letters.)
    RE2::Set phrases{options(), RE2::UNANCHORED};
    bool phrases_ok = false;
    std::vector<std::size_t> row_of_phrase;
    std::string errors;

    CompiledTable() {
        const auto& rules = mask_rules();
        std::map<std::string, std::size_t> keyword_index;
        std::vector<std::string> keyword_list;
        for (std::size_t r = 0; r < rules.size(); ++r) {
            const MaskRule& row = rules[r];
            auto& pattern = patterns.emplace_back(std::make_unique<RE2>(row.pattern, options()));
            if (!pattern->ok()) {
                errors += fmt::format("{}: {}\n", row.id, pattern->error());
            } else if (row.secret < 1 || row.secret > pattern->NumberOfCapturingGroups()) {
                errors += fmt::format("{}: no capture group {}\n", row.id, row.secret);
            }
            auto& edge = edges.emplace_back();
            edge.fill(true);
            if (!row.after.empty()) {
                const RE2 one_byte(piece(row.after), options());
                if (!one_byte.ok()) errors += fmt::format("{} after: {}\n", row.id, one_byte.error());
                for (int c = 0; c < 256; ++c) {
                    const char byte = static_cast<char>(c);
                    edge[c] = one_byte.ok() && RE2::FullMatch(re2::StringPiece(&byte, 1), one_byte);
                }
            }
            auto& stop = stops.emplace_back();
            if (!row.stop.empty()) {
                stop = std::make_unique<RE2>(piece(row.stop), options());
                if (!stop->ok()) errors += fmt::format("{} stop: {}\n", row.id, stop->error());
            }
            if (!(row.after == kWordEdge && row.from_keyword) && pattern->ok()) {
                if (phrases.Add(piece(row.pattern), nullptr) == static_cast<int>(row_of_phrase.size()))
                    row_of_phrase.push_back(r);
                else errors += fmt::format("{}: not added to the set\n", row.id);
            }
            if (row.keywords.empty()) keywordless_rows.push_back(r);
            if (row.from_keyword && row.keywords.empty()) errors += fmt::format("{}: no keyword to start at\n", row.id);
            for (auto keyword : row.keywords) {
                std::string lower(keyword);
                for (char& c : lower) c = mask_text::ascii_lower(c);
                auto [at, fresh] = keyword_index.emplace(lower, keyword_list.size());
                if (fresh) {
                    keyword_list.push_back(lower);
                    rows_of_keyword.emplace_back();
                }
                rows_of_keyword[at->second].push_back(r);
            }
        }
        keywords = std::make_unique<KeywordFinder>(keyword_list);
        phrases_ok = phrases.Compile();
        if (!phrases_ok) errors += "phrases: not compiled\n";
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

// Whether a match of row `r` may begin at `at`: the byte before it is one
// the row allows. The start of the line, and a control sequence ending
// there, count as a line feed.
bool edge_before(std::size_t r, std::string_view line, std::size_t at) {
    const auto& edge = compiled().edges[r];
    if (at == 0 || mask_text::after_control_sequence(line, at)) return edge['\n'];
    return edge[static_cast<unsigned char>(line[at - 1])];
}

// Where a secret's edges lie inside its match costs RE2 more than finding
// the match: several passes for a short match, a slower engine for a long
// one. So a match longer than kLongMatch is masked whole (it is nearly all
// secret), and after kMatchesPerLine matches of one row a line is masked from
// there to its end: a line that dense is a dump, not a message, and looking
// at each of its matches would make it cost many times an ordinary line.
constexpr std::size_t kLongMatch = 512;
constexpr int kMatchesPerLine = 64;
// A row tried where its keywords stand is tried at this many places at
// most; a line with more of them is searched by the row instead, once. A
// try of a row that is no token looks this far: one that runs out of line
// there leaves the rest of the line to one search.
constexpr int kKeywordTries = 8;
constexpr std::size_t kTryReach = 512;

// Every match of one row, left to right, each search going on where the last
// match ended: first where the match lies, then where its secret lies in it.
// With `starts` (where the row's keywords stand, in order), the row is tried
// only there. The rest of a dense line goes to `rests`, where no other row's
// hit can make it step back.
void run_row(std::size_t r, std::string_view line, const std::vector<std::size_t>* starts, std::vector<RuleHit>& hits,
             std::vector<RuleHit>& rests) {
    const auto& table = compiled();
    const RE2& pattern = *table.patterns[r];
    const MaskRule& row = mask_rules()[r];
    if (!pattern.ok() || row.secret > pattern.NumberOfCapturingGroups()) return;
    const int groups = pattern.NumberOfCapturingGroups() + 1;
    thread_local std::vector<re2::StringPiece> match;
    match.resize(static_cast<std::size_t>(groups));
    const re2::StringPiece text = piece(line);
    re2::StringPiece found;
    // A token's try ends with the token; another row's may read on.
    const bool token = row.after == kWordEdge;
    int matches = 0, tries = 0;
    std::size_t from = 0, next_start = 0;
    while (from <= line.size()) {
        if (starts) {
            bool matched = false, search = false;
            while (!matched && !search && next_start < starts->size()) {
                const std::size_t at = (*starts)[next_start++];
                if (at < from || !edge_before(r, line, at)) continue;
                const std::size_t reach = token ? line.size() : std::min(line.size(), at + kTryReach);
                matched = pattern.Match(text, at, reach, RE2::ANCHOR_START, &found, 1);
                // A match up to where the try stopped reading may go on.
                if (matched && reach < line.size() && found.data() + found.size() == line.data() + reach)
                    matched = pattern.Match(text, at, line.size(), RE2::ANCHOR_START, &found, 1);
                search = !matched && (++tries > kKeywordTries || reach < line.size());
                if (search) from = at;
            }
            if (!matched && !search) return;
            if (!matched) starts = nullptr;
        }
        if (!starts && !pattern.Match(text, from, line.size(), RE2::UNANCHORED, &found, 1)) return;
        const std::size_t begin = static_cast<std::size_t>(found.data() - line.data());
        const std::size_t end = begin + found.size();
        if (!starts && !edge_before(r, line, begin)) {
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

// Of the woken rows that are phrases, those the set finds no match for go
// back to sleep; when the set cannot tell, all stay awake. One row woken in
// a short line is cheaper to run than the set.
void keep_matching_phrases(std::string_view line, std::vector<char>& active) {
    const auto& table = compiled();
    const auto woken = std::count_if(table.row_of_phrase.begin(), table.row_of_phrase.end(),
                                     [&](std::size_t r) { return active[r] != 0; });
    if (woken == 0 || (woken == 1 && line.size() <= kTryReach) || !table.phrases_ok) return;
    thread_local std::vector<int> matched;
    RE2::Set::ErrorInfo info{RE2::Set::kNoError};
    if (!table.phrases.Match(piece(line), &matched, &info) && info.kind != RE2::Set::kNoError) return;
    thread_local std::vector<char> in_set;
    in_set.assign(active.size(), 0);
    for (int k : matched) in_set[table.row_of_phrase[static_cast<std::size_t>(k)]] = 1;
    for (std::size_t r : table.row_of_phrase) active[r] = active[r] && in_set[r];
}

}  // namespace

std::vector<RuleHit> rule_hits(std::string_view line, RowSet rows) {
    const auto& table = compiled();
    const auto& rules = mask_rules();
    // Kept by the thread: a log of many short lines would otherwise pay for
    // fresh memory at each.
    thread_local std::vector<char> active;
    thread_local std::vector<std::vector<std::size_t>> starts;
    active.assign(rules.size(), 0);
    starts.resize(rules.size());
    for (auto& s : starts) s.clear();
    bool any = !table.keywordless_rows.empty();
    for (std::size_t r : table.keywordless_rows) active[r] = 1;
    table.keywords->find(line, [&](std::uint32_t k, std::size_t at) {
        any = true;
        for (std::size_t r : table.rows_of_keyword[k]) {
            active[r] = 1;
            if (rules[r].from_keyword) starts[r].push_back(at);
        }
    });
    std::vector<RuleHit> hits;
    if (!any) return hits;
    keep_matching_phrases(line, active);

    std::vector<RuleHit> rests;
    for (std::size_t r = 0; r < rules.size(); ++r) {
        if (!active[r] || (rows == RowSet::Tokens && rules[r].after != kWordEdge)) continue;
        if (rules[r].from_keyword) {
            // Keywords of different lengths end in another order than they start.
            std::sort(starts[r].begin(), starts[r].end());
            starts[r].erase(std::unique(starts[r].begin(), starts[r].end()), starts[r].end());
        }
        run_row(r, line, rules[r].from_keyword ? &starts[r] : nullptr, hits, rests);
    }
    steps_back(hits);
    hits.insert(hits.end(), rests.begin(), rests.end());
    return hits;
}

void add_rule_spans(std::string_view line, MaskSpans& spans) {
    for (const auto& h : rule_hits(line)) spans.emplace_back(h.begin, h.end);
}

std::string rule_table_errors() { return compiled().errors; }

}  // namespace borvane
