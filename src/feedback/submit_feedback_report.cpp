/*
 * Handles the submit-report command: a payload that fails decoding is answered as invalid
 * arguments carrying the decoder's detail text.
 */
#include <variant>

#include "core/args.hpp"
#include "feedback/report_payload.hpp"
#include "feedback/upload_feedback_report.hpp"
#include "feedback/feedback_commands.hpp"

namespace borvane {

Reply cmd_submit_feedback_report(const nlohmann::json& payload) {
    auto decoded = decode_feedback_report_payload(payload);
    if (auto* detail = std::get_if<std::string>(&decoded))
        return Reply::failure(invalid_args_text("payload", "cmd_submit_feedback_report", *detail));
    // An upload failure still gives a successful reply; the outcome lives in the result's success
    // and error fields.
    return Reply::success(upload_feedback_report(std::get<FeedbackReportPayload>(decoded)).to_json());
}

}  // namespace borvane
