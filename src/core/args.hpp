// Reads a command's arguments by key, in table order, with the value readers
// of core/record. The first argument that cannot be read records the answer's
// error text; later reads do nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/record.hpp"

namespace borvane {

// An optional text argument.
using OptText = std::optional<std::string>;

class ArgReader {
public:
    // `args_error`: why the argument text could not be read as JSON, if it
    // could not; the first argument read then fails with it.
    ArgReader(std::string command, const nlohmann::json& args, bool bytes_payload,
              std::optional<std::string> args_error = std::nullopt);

    // Texts are refused when they hold a NUL byte: every one of them meets
    // the system as a C string somewhere, which would cut it there.
    std::string text(const char* key);
    // Keys for the terminal: sent as bytes, so NUL (Ctrl+@) is a key like any other.
    std::string terminal_keys(const char* key);
    std::optional<std::string> optional_text(const char* key);
    std::vector<std::string> text_list(const char* key);
    std::uint16_t u16(const char* key);
    std::optional<bool> optional_flag(const char* key);
    // The value under a required key, undecoded (records decoded by their body).
    nlohmann::json raw(const char* key);

    bool failed() const { return error_.has_value(); }
    const std::string& error() const { return *error_; }

private:
    // The value under `key`, or nullptr after recording the error of an
    // absent required key or a bytes payload.
    const nlohmann::json* find(const char* key, bool required);
    void fail(const char* key, const std::string& detail);

    // The value under `key` read with `read_value`; T{} when it is absent or refused.
    template <typename T, typename Read>
    T read(const char* key, bool required, Read read_value);

    std::string command_;
    const nlohmann::json& args_;
    bool bytes_payload_;
    std::optional<std::string> args_error_;
    std::optional<std::string> error_;
};

// The answer's error text for the argument `key` of `command` that could not be read.
std::string invalid_args_text(const std::string& key, const std::string& command, const std::string& detail);

// Parses the argument text of an invoke: the object, or why it is not JSON
// (the reader's own words, without the text itself, which may be long).
struct ParsedArgs {
    nlohmann::json value;              // null when the text is not JSON
    std::optional<std::string> error;  // set when the text is not JSON
};
ParsedArgs parse_args_text(const std::string& text);

}  // namespace borvane
