// One nesting limit for every JSON document the program takes from outside:
// the page's arguments, the settings file, the release manifest. Parsing is
// iterative, but copying, printing and decoding a value recurse once per
// level, so a deeper document could exhaust a thread's stack.
#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

namespace borvane {

// Arrays and objects inside one another; the program's own documents stay
// within a handful of levels.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Whether `value` nests at most kMaxJsonDepth arrays and objects. Walks
// without recursion, so it is safe on any value.
bool within_json_depth(const nlohmann::json& value);

}  // namespace borvane
