/*
 * Checks nesting with an explicit stack of value and depth pairs instead of recursion.
 */
#include "util/json_depth.hpp"

#include <utility>
#include <vector>

namespace borvane {

bool within_json_depth(const nlohmann::json& value) {
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        auto [v, depth] = pending.back();
        pending.pop_back();
        if (!v->is_structured()) continue;
        // A scalar at the top counts as depth 0 and passes; "[[1]]" reaches depth 2.
        if (++depth > kMaxJsonDepth) return false;
        for (const auto& child : *v) {
            if (child.is_structured()) pending.emplace_back(&child, depth);
        }
    }
    return true;
}

}  // namespace borvane
