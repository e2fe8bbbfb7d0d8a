#include "core/args.hpp"

#include <cmath>
#include <fmt/format.h>

#include "util/json_depth.hpp"

namespace borvane {

namespace {

std::string debug_string(const std::string& s) {
    // Quoted with the escapes a debug print of a string uses.
    std::string out = "\"";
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

ArgReader::ArgReader(std::string command, const nlohmann::json& args, bool bytes_payload,
                     std::optional<std::string> args_error)
    : command_(std::move(command)), args_(args), bytes_payload_(bytes_payload), args_error_(std::move(args_error)) {}

ParsedArgs parse_args_text(const std::string& text) {
    try {
        return {nlohmann::json::parse(text), std::nullopt};
    } catch (const nlohmann::json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 9:
        // syntax error while parsing value - invalid string: ...; last read: '...'"
        std::string what = e.what();
        if (auto dash = what.find(" - "); dash != std::string::npos) what = what.substr(dash + 3);
        if (auto last = what.find("; last read:"); last != std::string::npos) what.resize(last);
        return {nullptr, fmt::format("{} at byte {} of the arguments", what, e.byte)};
    } catch (const nlohmann::json::exception& e) {
        return {nullptr, std::string(e.what())};
    }
}

void ArgReader::fail(const char* key, const std::string& detail) {
    error_ = fmt::format("invalid args `{}` for command `{}`: {}", key, command_, detail);
}

const nlohmann::json* ArgReader::find(const char* key, bool required) {
    if (error_) return nullptr;
    if (args_error_) {
        fail(key, *args_error_);
        return nullptr;
    }
    if (bytes_payload_) {
        fail(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_,
                              key));
        return nullptr;
    }
    if (args_.is_object()) {
        auto it = args_.find(key);
        if (it != args_.end()) {
            // Refused before any body copies or walks it.
            if (!within_json_depth(*it)) {
                fail(key, "recursion limit exceeded");
                return nullptr;
            }
            return &*it;
        }
    }
    if (required) fail(key, fmt::format("command {} missing required key {}", command_, key));
    return nullptr;
}

bool ArgReader::no_nul(const char* key, const std::string& value) {
    if (value.find('\0') == std::string::npos) return true;
    fail(key, fmt::format("invalid value: string {}, expected a string without NUL bytes", debug_string(value)));
    return false;
}

std::string ArgReader::any_text(const char* key) {
    const auto* v = find(key, true);
    if (!v) return {};
    if (!v->is_string()) {
        fail(key, invalid_type(*v, "a string"));
        return {};
    }
    return v->get<std::string>();
}

std::string ArgReader::text(const char* key) {
    std::string value = any_text(key);
    return no_nul(key, value) ? value : std::string();
}

std::string ArgReader::terminal_keys(const char* key) { return any_text(key); }

std::optional<std::string> ArgReader::optional_text(const char* key) {
    const auto* v = find(key, false);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) {
        fail(key, invalid_type(*v, "a string"));
        return std::nullopt;
    }
    std::string value = v->get<std::string>();
    if (!no_nul(key, value)) return std::nullopt;
    return value;
}

std::vector<std::string> ArgReader::text_list(const char* key) {
    const auto* v = find(key, true);
    if (!v) return {};
    if (!v->is_array()) {
        fail(key, invalid_type(*v, "a sequence"));
        return {};
    }
    std::vector<std::string> out;
    out.reserve(v->size());
    for (const auto& e : *v) {
        if (!e.is_string()) {
            fail(key, invalid_type(e, "a string"));
            return {};
        }
        out.push_back(e.get<std::string>());
        if (!no_nul(key, out.back())) return {};
    }
    return out;
}

std::uint16_t ArgReader::u16(const char* key) {
    const auto* v = find(key, true);
    if (!v) return 0;
    if (v->is_number_unsigned()) {
        auto n = v->get<std::uint64_t>();
        if (n <= 65535) return static_cast<std::uint16_t>(n);
        fail(key, fmt::format("invalid value: integer `{}`, expected u16", n));
    } else if (v->is_number_integer()) {
        auto n = v->get<std::int64_t>();
        if (n >= 0 && n <= 65535) return static_cast<std::uint16_t>(n);
        fail(key, fmt::format("invalid value: integer `{}`, expected u16", n));
    } else {
        fail(key, invalid_type(*v, "u16"));
    }
    return 0;
}

nlohmann::json ArgReader::raw(const char* key) {
    const auto* v = find(key, true);
    return v ? *v : nlohmann::json();
}

}  // namespace borvane
