#include "feedback/report_payload.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "core/args.hpp"
#include "util/errors.hpp"

namespace borvane {

namespace {

using Payload = FeedbackReportPayload;
using Error = MaybeError;

// One field: its key, whether it must be present, and how its value is read.
struct Field {
    std::string_view key;
    bool required;
    Error (*read)(const nlohmann::json& v, Payload& p);
};

Error read_text(const nlohmann::json& v, std::string& out) {
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.get<std::string>();
    return std::nullopt;
}

Error read_opt_text(const nlohmann::json& v, std::optional<std::string>& out) {
    out.reset();
    if (v.is_null()) return std::nullopt;
    std::string s;
    if (auto e = read_text(v, s)) return e;
    out = std::move(s);
    return std::nullopt;
}

Error read_opt_any(const nlohmann::json& v, std::optional<nlohmann::json>& out) {
    if (v.is_null()) out.reset();
    else out = v;
    return std::nullopt;
}

Error read_opt_text_list(const nlohmann::json& v, std::optional<std::vector<std::string>>& out) {
    out.reset();
    if (v.is_null()) return std::nullopt;
    if (!v.is_array()) return invalid_type(v, "a sequence");
    std::vector<std::string> list;
    list.reserve(v.size());
    for (const auto& e : v) {
        list.emplace_back();
        if (auto err = read_text(e, list.back())) return err;
    }
    out = std::move(list);
    return std::nullopt;
}

constexpr std::array<Field, 10> kFields{{
    {"description", true, [](const nlohmann::json& v, Payload& p) { return read_text(v, p.description); }},
    {"contact", false, [](const nlohmann::json& v, Payload& p) { return read_opt_text(v, p.contact); }},
    {"client_version", true, [](const nlohmann::json& v, Payload& p) { return read_text(v, p.client_version); }},
    {"os", true, [](const nlohmann::json& v, Payload& p) { return read_text(v, p.os); }},
    {"arch", true, [](const nlohmann::json& v, Payload& p) { return read_text(v, p.arch); }},
    {"system_env", false, [](const nlohmann::json& v, Payload& p) { return read_opt_any(v, p.system_env); }},
    {"hardware_status", false, [](const nlohmann::json& v, Payload& p) { return read_opt_any(v, p.hardware_status); }},
    {"terminal_logs", false, [](const nlohmann::json& v, Payload& p) { return read_opt_text(v, p.terminal_logs); }},
    {"console_errors", false,
     [](const nlohmann::json& v, Payload& p) { return read_opt_text_list(v, p.console_errors); }},
    {"screenshot_base64", false,
     [](const nlohmann::json& v, Payload& p) { return read_opt_text(v, p.screenshot_base64); }},
}};

std::variant<Payload, std::string> from_object(const nlohmann::json& object) {
    Payload p;
    std::array<bool, kFields.size()> seen{};
    // Values are read in the object's key order, so the first ill-typed one
    // is reported before any missing key.
    for (const auto& [key, value] : object.items()) {
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            if (kFields[i].key != key) continue;
            if (auto e = kFields[i].read(value, p)) return *e;
            seen[i] = true;
        }
    }
    for (std::size_t i = 0; i < kFields.size(); ++i)
        if (kFields[i].required && !seen[i]) return fmt::format("missing field `{}`", kFields[i].key);
    return p;
}

std::variant<Payload, std::string> from_array(const nlohmann::json& array) {
    Payload p;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (i >= array.size())
            return fmt::format("invalid length {}, expected struct FeedbackReportPayload with 10 elements",
                               array.size());
        if (auto e = kFields[i].read(array[i], p)) return *e;
    }
    if (array.size() > kFields.size())
        return fmt::format("invalid length {}, expected fewer elements in array", array.size());
    return p;
}

}  // namespace

std::variant<FeedbackReportPayload, std::string> decode_feedback_report_payload(const nlohmann::json& value) {
    if (value.is_object()) return from_object(value);
    if (value.is_array()) return from_array(value);
    return invalid_type(value, "struct FeedbackReportPayload");
}

}  // namespace borvane
