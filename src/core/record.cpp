/*
 * Builds the JSON reader's wording for refused values, along with the basic value readers that
 * arguments and records are read with. describe_unexpected names a value by its type, quoting
 * numbers in backticks and strings in debug quotes. invalid_type and invalid_value wrap that
 * description as "invalid type: …, expected …" or "invalid value: …, expected …". Each reader
 * fills out and returns nullopt, or returns one of these texts.
 */
#include "core/record.hpp"

#include <cmath>
#include <fmt/format.h>

namespace borvane {

namespace {

std::string debug_string(const std::string& s) {
    // Quoted with the escapes a debug print of a string uses.
    std::string out = "\"";
    // Reading unsigned bytes means bytes from 0x80 upward are never taken for control characters,
    // so UTF-8 such as é passes through unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
                else out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string float_text(double d) {
    // A whole finite float below 1e16 keeps its point, so 1.0 prints as 1.0 and not 1. Anything
    // else uses fmt's shortest form, such as -0.5.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e16) return fmt::format("{:.1f}", d);
    return fmt::format("{}", d);
}

}  // namespace

std::string describe_unexpected(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return fmt::format("boolean `{}`", v.get<bool>());
        case nlohmann::json::value_t::number_unsigned:
            return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case nlohmann::json::value_t::number_integer:
            return fmt::format("integer `{}`", v.get<std::int64_t>());
        case nlohmann::json::value_t::number_float:
            return fmt::format("floating point `{}`", float_text(v.get<double>()));
        case nlohmann::json::value_t::string:
            return "string " + debug_string(v.get<std::string>());
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

std::string invalid_type(const nlohmann::json& v, const char* expected) {
    return fmt::format("invalid type: {}, expected {}", describe_unexpected(v), expected);
}

std::string invalid_value(const nlohmann::json& v, const char* expected) {
    return fmt::format("invalid value: {}, expected {}", describe_unexpected(v), expected);
}

MaybeError read_text(const nlohmann::json& v, std::string& out) {
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.get<std::string>();
    return std::nullopt;
}

MaybeError read_u16(const nlohmann::json& v, std::uint16_t& out) {
    // Non-negative integers parsed from text are number_unsigned, while negative ones are
    // number_integer, so both kinds are range-checked. For example, 65536 and -1 get "invalid
    // value", while 1.0 or "1" get "invalid type".
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > 65535) return invalid_value(v, "u16");
    } else if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n < 0 || n > 65535) return invalid_value(v, "u16");
    } else {
        return invalid_type(v, "u16");
    }
    // This is reached only after the range check, so the conversion cannot wrap.
    out = v.get<std::uint16_t>();
    return std::nullopt;
}

MaybeError read_any(const nlohmann::json& v, nlohmann::json& out) {
    // The value is copied whole, whatever its type or size.
    out = v;
    return std::nullopt;
}

}  // namespace borvane
