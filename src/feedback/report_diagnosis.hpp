// diagnosis.json: what the vendor reads first about a report.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "feedback/report_payload.hpp"

namespace borvane {

// A free map: keys come out sorted at every level, also inside the
// environment records the interface sent. The description, the console
// errors and every string of those records are masked the way terminal text
// is: they carry pasted output, remotes and hints that may hold a
// credential. The contact keeps only e-mail addresses, phone numbers and
// WeChat or QQ ids as typed.
struct ReportDiagnosis {
    nlohmann::json record;

    static ReportDiagnosis build(const FeedbackReportPayload& payload, const std::string& report_id,
                                 const std::optional<std::string>& screenshot_url, const std::string& created_at);

    // Two-space indent, non-ASCII as is, no final line feed.
    std::string serialise() const;
};

}  // namespace borvane
