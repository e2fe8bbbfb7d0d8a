#include "feedback/mask_spans.hpp"

#include <algorithm>

namespace borvane {

void replace_spans(std::string_view line, MaskSpans& spans, std::string& out) {
    std::sort(spans.begin(), spans.end());
    std::size_t done = 0;
    for (std::size_t k = 0; k < spans.size();) {
        auto [begin, end] = spans[k];
        for (++k; k < spans.size() && spans[k].first <= end; ++k) end = std::max(end, spans[k].second);
        out.append(line.substr(done, begin - done));
        out.append(kMask);
        done = end;
    }
    out.append(line.substr(done));
}

}  // namespace borvane
