/*
 * Decodes the report interface's JSON into a FeedbackReportPayload through a table that pairs each
 * key with a flag and a reader that stores the key's value in one member.
 */
#include "feedback/report_payload.hpp"

#include <array>

#include "core/record.hpp"

namespace borvane {

namespace {

using nlohmann::json;
using Payload = FeedbackReportPayload;

// The flag is set for the five fields read into plain strings and cleared for the five optional
// members, which may stay empty.
constexpr std::array<RecordField<Payload, json>, 10> kFields{{
    {"description", true, [](const json& v, Payload& p) { return read_text(v, p.description); }},
    {"contact", false, [](const json& v, Payload& p) { return read_optional_text(v, p.contact); }},
    {"client_version", true, [](const json& v, Payload& p) { return read_text(v, p.client_version); }},
    {"os", true, [](const json& v, Payload& p) { return read_text(v, p.os); }},
    {"arch", true, [](const json& v, Payload& p) { return read_text(v, p.arch); }},
    {"system_env", false, [](const json& v, Payload& p) { return read_optional_any(v, p.system_env); }},
    {"hardware_status", false, [](const json& v, Payload& p) { return read_optional_any(v, p.hardware_status); }},
    {"terminal_logs", false, [](const json& v, Payload& p) { return read_optional_text(v, p.terminal_logs); }},
    {"console_errors", false, [](const json& v, Payload& p) { return read_optional_text_list(v, p.console_errors); }},
    {"screenshot_base64", false, [](const json& v, Payload& p) { return read_optional_text(v, p.screenshot_base64); }},
}};

}  // namespace

// An object's values are read in its key order, so the first ill-typed one is
// reported before any missing key.
std::variant<FeedbackReportPayload, std::string> decode_feedback_report_payload(const nlohmann::json& value) {
    // The text passed with the table is the record name given to read_json_record.
    return read_json_record<Payload>(value, "struct FeedbackReportPayload", kFields);
}

}  // namespace borvane
