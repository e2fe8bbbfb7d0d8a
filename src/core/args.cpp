/*
 * Reads a command's arguments by key from the invoke's parsed JSON, and keeps only the first
 * failure as the answer's error. Every typed getter goes through read, which asks find for the
 * value and then runs one value reader from core/record on it. find refuses when an error is
 * already recorded, when the argument text was not JSON, when the page sent bytes, or when the
 * value nests too deep. Once error_ is set, later reads return T{} without looking at anything.
 */
#include "core/args.hpp"

#include <fmt/format.h>

#include "util/json_depth.hpp"

namespace borvane {

namespace {

// A text that meets the system as a C string, which a NUL byte would cut short.
MaybeError read_c_text(const nlohmann::json& v, std::string& out) {
    if (auto error = read_text(v, out)) return error;
    if (out.find('\0') != std::string::npos) return invalid_value(v, "a string without NUL bytes");
    return std::nullopt;
}

MaybeError read_flag(const nlohmann::json& v, bool& out) {
    // Only a JSON boolean is taken: 0, 1 and "true" are all refused.
    if (!v.is_boolean()) return invalid_value(v, "a boolean");
    out = v.get<bool>();
    return std::nullopt;
}

}  // namespace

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
        // The library's text, as in the example above, keeps only what follows the first " - ",
        // which gives "invalid string: ...; last read: '...'". The next line then cuts at "; last
        // read:" so the echoed input is dropped.
        if (auto dash = what.find(" - "); dash != std::string::npos) what = what.substr(dash + 3);
        if (auto last = what.find("; last read:"); last != std::string::npos) what.resize(last);
        // The value stays null, so the answer's error comes from args_error, reported with the
        // byte position where parsing stopped.
        return {nullptr, fmt::format("{} at byte {} of the arguments", what, e.byte)};
    } catch (const nlohmann::json::exception& e) {
        return {nullptr, std::string(e.what())};
    }
}

std::string invalid_args_text(const std::string& key, const std::string& command, const std::string& detail) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

// Both callers reach this only while error_ is empty, so the text kept is always the first
// failure's.
void ArgReader::fail(const char* key, const std::string& detail) { error_ = invalid_args_text(key, command_, detail); }

const nlohmann::json* ArgReader::find(const char* key, bool required) {
    if (error_) return nullptr;
    if (args_error_) {
        // The parse error is charged to whichever key is read first. Because find checks error_
        // before this, it is reported only once.
        fail(key, *args_error_);
        return nullptr;
    }
    if (bytes_payload_) {
        fail(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_,
                              key));
        return nullptr;
    }
    // Arguments that are not an object, such as an array or null, are treated as having no keys.
    // Required keys then fail as missing, and optional ones read as absent.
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
    // An absent optional key records nothing and reads as T{}, which is nullopt for the optional
    // getters.
    if (required) fail(key, fmt::format("command {} missing required key {}", command_, key));
    return nullptr;
}

template <typename T, typename Read>
T ArgReader::read(const char* key, bool required, Read read_value) {
    const auto* v = find(key, required);
    if (!v) return T{};
    T out{};
    // A reader may have partly filled out before refusing, for example a list up to its bad item.
    // Returning T{} throws that partial value away.
    if (auto error = read_value(*v, out)) {
        fail(key, *error);
        return T{};
    }
    return out;
}

std::string ArgReader::text(const char* key) { return read<std::string>(key, true, read_c_text); }

std::string ArgReader::terminal_keys(const char* key) { return read<std::string>(key, true, read_text); }

std::optional<std::string> ArgReader::optional_text(const char* key) {
    return read<std::optional<std::string>>(key, false, [](const nlohmann::json& v, std::optional<std::string>& out) {
        return read_optional(v, out, read_c_text);
    });
}

std::vector<std::string> ArgReader::text_list(const char* key) {
    return read<std::vector<std::string>>(key, true, [](const nlohmann::json& v, std::vector<std::string>& out) {
        return read_list(v, out, read_c_text);
    });
}

std::uint16_t ArgReader::u16(const char* key) { return read<std::uint16_t>(key, true, read_u16); }

std::optional<bool> ArgReader::optional_flag(const char* key) {
    return read<std::optional<bool>>(
        key, false, [](const nlohmann::json& v, std::optional<bool>& out) { return read_optional(v, out, read_flag); });
}

nlohmann::json ArgReader::raw(const char* key) { return read<nlohmann::json>(key, true, read_any); }

}  // namespace borvane
