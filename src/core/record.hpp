// Values and records read from JSON, refused in the JSON reader's words
// ("invalid type: integer `5`, expected a string", "missing field `os`"),
// which the page and the release tools already know. A command's arguments,
// the report payload and the release manifest are all read with these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/errors.hpp"

namespace borvane {

// The JSON reader's description of a value it did not expect, as in
// "integer `5`", and the two refusals built on it: a value of the wrong type,
// and a value of the right type that is out of range.
std::string describe_unexpected(const nlohmann::json& value);
std::string invalid_type(const nlohmann::json& value, const char* expected);
std::string invalid_value(const nlohmann::json& value, const char* expected);

// Value readers: each reads `v` into `out`, or answers why it cannot.
MaybeError read_text(const nlohmann::json& v, std::string& out);
MaybeError read_u16(const nlohmann::json& v, std::uint16_t& out);
// Any value at all, undecoded.
MaybeError read_any(const nlohmann::json& v, nlohmann::json& out);

// A list read item by item with `read_item`; the first item it refuses is the answer.
template <typename Item, typename ReadItem>
MaybeError read_list(const nlohmann::json& v, std::vector<Item>& out, ReadItem read_item) {
    out.clear();
    if (!v.is_array()) return invalid_type(v, "a sequence");
    out.reserve(v.size());
    for (const auto& item : v) {
        if (auto error = read_item(item, out.emplace_back())) return error;
    }
    return std::nullopt;
}

// A value that may be absent: null is absent, anything else is read with `read`.
template <typename T, typename Read>
MaybeError read_optional(const nlohmann::json& v, std::optional<T>& out, Read read) {
    out.reset();
    if (v.is_null()) return std::nullopt;
    T value{};
    if (auto error = read(v, value)) return error;
    out = std::move(value);
    return std::nullopt;
}

inline MaybeError read_text_list(const nlohmann::json& v, std::vector<std::string>& out) {
    return read_list(v, out, read_text);
}
inline MaybeError read_optional_text(const nlohmann::json& v, std::optional<std::string>& out) {
    return read_optional(v, out, read_text);
}
inline MaybeError read_optional_text_list(const nlohmann::json& v, std::optional<std::vector<std::string>>& out) {
    return read_optional(v, out, read_text_list);
}
inline MaybeError read_optional_any(const nlohmann::json& v, std::optional<nlohmann::json>& out) {
    return read_optional(v, out, read_any);
}

}  // namespace borvane
