// The issue report as the report dialog sends it.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace borvane {

struct FeedbackReportPayload {
    std::string description;
    std::optional<std::string> contact;
    std::string client_version;
    std::string os;
    std::string arch;
    std::optional<nlohmann::json> system_env;
    std::optional<nlohmann::json> hardware_status;
    std::optional<std::string> terminal_logs;
    std::optional<std::vector<std::string>> console_errors;
    std::optional<std::string> screenshot_base64;
};

// Reads the payload from an object with snake_case keys (unknown keys are
// ignored, null means absent) or from an array of the ten values in field
// order. On failure answers the JSON reader's text, for example
// "missing field `os`".
std::variant<FeedbackReportPayload, std::string> decode_feedback_report_payload(const nlohmann::json& value);

}  // namespace borvane
