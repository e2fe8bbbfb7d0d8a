// Turns one issue report into screenshot.png, terminal.log and diagnosis.json
// under studio/reports/{date}/{report id}/ in the object store.
#pragma once

#include <optional>
#include <string>

#include "feedback/oss_settings.hpp"
#include "feedback/report_payload.hpp"
#include "core/reply.hpp"

namespace borvane {

struct FeedbackReportResult {
    bool success = false;
    std::string report_id;
    std::optional<std::string> report_url;
    std::optional<std::string> screenshot_url;
    std::optional<std::string> error;

    Json to_json() const;
};

// Reads the store settings; while any is missing nothing is sent and the
// result says which.
FeedbackReportResult upload_feedback_report(const FeedbackReportPayload& payload);

// Uploads one after another; only the diagnosis upload decides the outcome.
FeedbackReportResult upload_feedback_report(const FeedbackReportPayload& payload, const OssSettings& oss);

}  // namespace borvane
