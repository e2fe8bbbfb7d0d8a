// The rows of mask_rules matched on one line. The keywords of every row are
// found in one pass, with their places; only the rows whose keywords occur
// run. A row whose matches begin with its keyword is tried only where the
// keyword stands; the other rows pass through one set that says which of
// them match at all. RE2 never backtracks, so a line costs time in
// proportion to its length, however it was built. A match longer than 512
// bytes is masked whole, and after 64 matches of one row the line is masked
// to its end (see run_row for why).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "feedback/mask_spans.hpp"

namespace borvane {

// A secret that the row mask_rules()[rule] found at [begin, end).
struct RuleHit {
    std::size_t rule;
    std::size_t begin, end;
};

// Which rows run: all, or only the tokens of a known shape (rows whose match
// stands as a word of its own, kWordEdge).
enum class RowSet { All, Tokens };

// What the rows find in a line, after the rows that yield have stepped back.
std::vector<RuleHit> rule_hits(std::string_view line, RowSet rows = RowSet::All);

// The hits as spans to mask.
void add_rule_spans(std::string_view line, MaskSpans& spans);

// One line for each row whose pattern, stop pattern or secret group is
// wrong, or for keywords that could not be compiled; empty when all is well.
std::string rule_table_errors();

}  // namespace borvane
