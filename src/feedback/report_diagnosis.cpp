/*
 * Builds the diagnosis record from a decoded payload. Every free-text part is masked before it is
 * stored, and missing optional parts become null, an empty list or masked empty text, so each key
 * is always present.
 */
#include "feedback/report_diagnosis.hpp"

#include "feedback/terminal_log_mask.hpp"

namespace borvane {

ReportDiagnosis ReportDiagnosis::build(const FeedbackReportPayload& payload, const std::string& report_id,
                                       const std::optional<std::string>& screenshot_url,
                                       const std::string& created_at) {
    nlohmann::json r = nlohmann::json::object();
    r["arch"] = payload.arch;
    r["client_version"] = payload.client_version;
    nlohmann::json errors = nlohmann::json::array();
    // An absent list gives an empty array, not null; each line is masked on its own.
    for (const auto& line : payload.console_errors.value_or(std::vector<std::string>{}))
        errors.push_back(mask_secrets_in_text(line));
    r["console_errors"] = std::move(errors);
    // A missing contact is masked as the empty string, so "contact" is never null.
    r["contact"] = mask_contact(payload.contact.value_or(""));
    r["created_at"] = created_at;
    r["description"] = mask_secrets_in_text(payload.description);
    // Absent environment and hardware records are passed to the masking as null.
    r["hardware_status"] = mask_secrets_in_json(payload.hardware_status.value_or(nullptr));
    r["os"] = payload.os;
    r["report_id"] = report_id;
    r["screenshot_url"] = screenshot_url ? nlohmann::json(*screenshot_url) : nlohmann::json(nullptr);
    r["system_env"] = mask_secrets_in_json(payload.system_env.value_or(nullptr));
    return ReportDiagnosis{std::move(r)};
}

std::string ReportDiagnosis::serialise() const {
    // ensure_ascii is off, so Chinese text stays readable; error_handler_t::replace puts U+FFFD in
    // place of invalid UTF-8 instead of throwing.
    return record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace borvane
