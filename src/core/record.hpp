// Values and records read from JSON, refused in the JSON reader's words
// ("invalid type: integer `5`, expected a string", "missing field `os`"),
// which the page and the release tools already know. A command's arguments,
// the report payload and the release manifest are all read with these.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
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

// One field of a record read from a `Value`: its key, whether it must be
// present, and how its value is read. A reader answers the error of its own
// value; one that reads a nested record lets that record's walk raise.
template <typename Record, typename Value>
struct RecordField {
    std::string_view key;
    bool required;
    MaybeError (*read)(const Value& value, Record& out);
};

// The record walk, as the JSON reader does it: an object's members in the
// order the source keeps them (a key the record does not know is skipped, a
// known one given twice refused; then the first required field missing, in
// field order), or an array of the values in field order; anything else has
// the wrong type.
//
// `Source` says where the values come from, and raises the errors (every
// fail_* throws), which is where a source that knows positions adds them:
//   Value                          what a record is read from
//   leaf(v)                        v as the value readers see it (a container as an empty one)
//   members(v), key(m), value(m)   an object's members
//   size(v), item(v, i)            an array's items
//   whole(v)                       an object or array must be complete (nothing for other values)
//   fail_value(v, text)            a value is refused
//   fail_member(m, text)           a member is refused (given twice)
//   fail_whole(v, text)            an object or array is refused (a field missing, too few items)
//   fail_surplus(v, count)         an array holds more items than the record's `count` fields
template <typename Source, typename Record, typename Fields>
void read_record(const typename Source::Value& v, const char* name, const Fields& fields, Record& out) {
    const std::size_t count = std::size(fields);
    const nlohmann::json& shape = Source::leaf(v);
    if (shape.is_object()) {
        std::vector<bool> seen(count, false);
        for (const auto& member : Source::members(v)) {
            std::size_t i = 0;
            while (i < count && Source::key(member) != fields[i].key) ++i;
            if (i == count) {
                Source::whole(Source::value(member));
                continue;
            }
            if (seen[i]) Source::fail_member(member, fmt::format("duplicate field `{}`", fields[i].key));
            seen[i] = true;
            const auto& value = Source::value(member);
            if (auto error = fields[i].read(value, out)) Source::fail_value(value, *error);
        }
        Source::whole(v);
        for (std::size_t i = 0; i < count; ++i) {
            if (fields[i].required && !seen[i]) Source::fail_whole(v, fmt::format("missing field `{}`", fields[i].key));
        }
    } else if (shape.is_array()) {
        for (std::size_t i = 0; i < count; ++i) {
            if (i >= Source::size(v))
                Source::fail_whole(v, fmt::format("invalid length {}, expected {} with {} elements", i, name, count));
            const auto& value = Source::item(v, i);
            if (auto error = fields[i].read(value, out)) Source::fail_value(value, *error);
        }
        if (Source::size(v) > count) Source::fail_surplus(v, count);
        Source::whole(v);
    } else {
        Source::fail_value(v, invalid_type(shape, name));
    }
}

// Records read from a parsed value, which keeps an object's members in key
// order, has no duplicate keys to see and knows no positions.
struct JsonSource {
    using Value = nlohmann::json;
    struct Error {
        std::string text;
    };

    static const nlohmann::json& leaf(const nlohmann::json& v) { return v; }
    static auto members(const nlohmann::json& v) { return v.items(); }
    static const std::string& key(const auto& member) { return member.key(); }
    static const nlohmann::json& value(const auto& member) { return member.value(); }
    static std::size_t size(const nlohmann::json& v) { return v.size(); }
    static const nlohmann::json& item(const nlohmann::json& v, std::size_t i) { return v[i]; }
    static void whole(const nlohmann::json&) {}

    [[noreturn]] static void fail_value(const nlohmann::json&, std::string text) { throw Error{std::move(text)}; }
    [[noreturn]] static void fail_member(const auto&, std::string text) { throw Error{std::move(text)}; }
    [[noreturn]] static void fail_whole(const nlohmann::json&, std::string text) { throw Error{std::move(text)}; }
    [[noreturn]] static void fail_surplus(const nlohmann::json& v, std::size_t) {
        throw Error{fmt::format("invalid length {}, expected fewer elements in array", v.size())};
    }
};

// A record read from a parsed value, or the reader's text of why it cannot be.
template <typename Record, typename Fields>
std::variant<Record, std::string> read_json_record(const nlohmann::json& v, const char* name, const Fields& fields) {
    Record out;
    try {
        read_record<JsonSource>(v, name, fields, out);
    } catch (const JsonSource::Error& e) {
        return e.text;
    }
    return out;
}

}  // namespace borvane
