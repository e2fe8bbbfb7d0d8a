/*
 * Sends one issue report to the object store under a prefix built from a single clock reading and
 * the report id. The screenshot goes first, then the masked terminal log, then diagnosis.json. The
 * diagnosis has to follow the screenshot because it records the screenshot's URL. Only the
 * diagnosis put decides success: a missing, undecodable or failed screenshot leaves its URL null,
 * and log failures are ignored. The settings-reading overload refuses to upload while any setting
 * is missing or invalid.
 */
#include "feedback/upload_feedback_report.hpp"

#include <fmt/format.h>

#include "feedback/put_report_object.hpp"
#include "feedback/report_clock.hpp"
#include "feedback/report_diagnosis.hpp"
#include "feedback/screenshot_data.hpp"
#include "feedback/terminal_log_mask.hpp"
#include "util/settings.hpp"

namespace borvane {

namespace {

Json optional_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

FeedbackReportResult failed(std::string report_id, std::string reason) {
    // Every failure still carries the report id.
    return FeedbackReportResult{false, std::move(report_id), std::nullopt, std::nullopt,
                                fmt::format("上传报障数据失败: {}", reason)};
}

FeedbackReportResult upload_with(const FeedbackReportPayload& payload, const OssSettings& oss, ReportTime reading,
                                 const std::string& report_id) {
    const std::string prefix = fmt::format("studio/reports/{}/{}/", report_date_folder(reading), report_id);

    std::optional<std::string> screenshot_url;
    if (payload.screenshot_base64) {
        if (auto bytes = decode_screenshot_data(*payload.screenshot_base64)) {
            const std::string key = prefix + "screenshot.png";
            // An empty return from the put means success; only then is the screenshot given a URL,
            // so a failed put leaves both the diagnosis and the result without one.
            if (!put_report_object(oss, key, *bytes, "image/png"))
                screenshot_url = public_object_url(oss.bucket, oss.endpoint, key);
        }
    }

    // The log is a courtesy: whether it arrived does not change the answer.
    (void)put_report_object(oss, prefix + "terminal.log", mask_terminal_log(payload.terminal_logs),
                            "text/plain; charset=utf-8");

    const std::string diagnosis_key = prefix + "diagnosis.json";
    // The creation time comes from the same reading as the date folder, so the two always agree.
    const auto diagnosis = ReportDiagnosis::build(payload, report_id, screenshot_url, report_created_at(reading));
    if (auto error = put_report_object(oss, diagnosis_key, diagnosis.serialise(), "application/json; charset=utf-8"))
        return failed(report_id, *error);
    return FeedbackReportResult{true, report_id, public_object_url(oss.bucket, oss.endpoint, diagnosis_key),
                                screenshot_url, std::nullopt};
}

}  // namespace

Json FeedbackReportResult::to_json() const {
    // Absent optional texts become JSON null, so all five keys are always present.
    return Json{{"success", success},
                {"report_id", report_id},
                {"report_url", optional_text(report_url)},
                {"screenshot_url", optional_text(screenshot_url)},
                {"error", optional_text(error)}};
}

FeedbackReportResult upload_feedback_report(const FeedbackReportPayload& payload) {
    const ReportTime reading = report_clock_now();
    // The clock is read a second time here just for the id; the first reading also names the date
    // folder.
    const std::string report_id = make_report_id(reading, report_clock_now());
    auto read = read_oss_settings();
    // Missing settings are reported before invalid ones, together with any problem reading the
    // settings file.
    if (!read.missing.empty())
        return failed(report_id,
                      with_settings_problem(fmt::format("报障存储未配置，缺少设置 {}", fmt::join(read.missing, ", ")),
                                            read.file_problem));
    if (read.invalid) return failed(report_id, *read.invalid);
    return upload_with(payload, read.settings, reading, report_id);
}

FeedbackReportResult upload_feedback_report(const FeedbackReportPayload& payload, const OssSettings& oss) {
    const ReportTime reading = report_clock_now();
    return upload_with(payload, oss, reading, make_report_id(reading, report_clock_now()));
}

}  // namespace borvane
