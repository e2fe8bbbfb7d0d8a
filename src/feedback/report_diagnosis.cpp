#include "feedback/report_diagnosis.hpp"

#include "feedback/terminal_log_mask.hpp"

namespace borvane {

namespace {

// The environment records carry addresses such as the git remote, which may
// hold "user:token@": every text in them loses its credentials.
nlohmann::json without_credentials(nlohmann::json value) {
    if (value.is_string()) return mask_credentials_in_text(value.get_ref<const std::string&>());
    if (value.is_structured())
        for (auto& item : value) item = without_credentials(std::move(item));
    return value;
}

}  // namespace

ReportDiagnosis ReportDiagnosis::build(const FeedbackReportPayload& payload, const std::string& report_id,
                                       const std::optional<std::string>& screenshot_url,
                                       const std::string& created_at) {
    nlohmann::json r = nlohmann::json::object();
    r["arch"] = payload.arch;
    r["client_version"] = payload.client_version;
    r["console_errors"] = payload.console_errors.value_or(std::vector<std::string>{});
    r["contact"] = payload.contact.value_or("");
    r["created_at"] = created_at;
    r["description"] = payload.description;
    r["hardware_status"] = without_credentials(payload.hardware_status.value_or(nullptr));
    r["os"] = payload.os;
    r["report_id"] = report_id;
    r["screenshot_url"] = screenshot_url ? nlohmann::json(*screenshot_url) : nlohmann::json(nullptr);
    r["system_env"] = without_credentials(payload.system_env.value_or(nullptr));
    return ReportDiagnosis{std::move(r)};
}

std::string ReportDiagnosis::serialise() const {
    return record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace borvane
