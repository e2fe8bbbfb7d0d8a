// Byte ranges of a line that hold a secret, and the line with them masked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace borvane {

// What stands in for a secret.
inline constexpr std::string_view kMask = "******";

// [begin, end) of each secret; they may overlap and come in any order.
using MaskSpans = std::vector<std::pair<std::size_t, std::size_t>>;

// Appends the line to `out` with each run of overlapping or touching spans
// replaced by one kMask. Sorts `spans`.
void replace_spans(std::string_view line, MaskSpans& spans, std::string& out);

}  // namespace borvane
