// Reading the issue report sent by the report dialog.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "feedback/report_payload.hpp"
#include "feedback/feedback_commands.hpp"

namespace borvane {
namespace {

std::string decode_error(const char* json_text) {
    auto r = decode_feedback_report_payload(nlohmann::json::parse(json_text));
    auto* e = std::get_if<std::string>(&r);
    return e ? *e : "(decoded)";
}

FeedbackReportPayload decoded(const char* json_text) {
    auto r = decode_feedback_report_payload(nlohmann::json::parse(json_text));
    if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << *e;
    return std::get_if<FeedbackReportPayload>(&r) ? std::get<FeedbackReportPayload>(r) : FeedbackReportPayload{};
}

TEST(FeedbackReportPayload, RefusalsUseTheJsonReadersWording) {
    struct Case {
        const char* payload;
        const char* error;
    };
    const Case cases[] = {
        {R"({})", "missing field `description`"},
        {R"({"description":"d","os":"linux"})", "missing field `client_version`"},
        {R"({"description":"d","client_version":"1","arch":"x"})", "missing field `os`"},
        {R"({"description":"d","client_version":"1","os":"linux"})", "missing field `arch`"},
        {R"({"description":null,"client_version":"1","os":"l","arch":"a"})", "invalid type: null, expected a string"},
        {R"({"description":"d","client_version":"1","os":5,"arch":"a"})",
         "invalid type: integer `5`, expected a string"},
        // A wrong type is found while reading, before missing keys are counted.
        {R"({"contact":true})", "invalid type: boolean `true`, expected a string"},
        {R"({"console_errors":"oops"})", "invalid type: string \"oops\", expected a sequence"},
        {R"({"console_errors":["a",2.5]})", "invalid type: floating point `2.5`, expected a string"},
        {R"({"screenshot_base64":{}})", "invalid type: map, expected a string"},
        {R"("text")", "invalid type: string \"text\", expected struct FeedbackReportPayload"},
        {R"(7)", "invalid type: integer `7`, expected struct FeedbackReportPayload"},
        {R"(null)", "invalid type: null, expected struct FeedbackReportPayload"},
        {R"(["d",null,"1","linux"])", "invalid length 4, expected struct FeedbackReportPayload with 10 elements"},
        {R"([])", "invalid length 0, expected struct FeedbackReportPayload with 10 elements"},
        {R"(["d",null,1])", "invalid type: integer `1`, expected a string"},
        {R"(["d",null,"1","l","a",null,null,null,null,null,0])", "invalid length 11, expected fewer elements in array"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_error(c.payload), c.error) << c.payload;
}

TEST(FeedbackReportPayload, ReadsObjectsAndArraysAndTakesNullAsAbsent) {
    const auto p = decoded(R"({"description":"d","contact":null,"client_version":"0.2.1","os":"linux",
        "arch":"x86_64","system_env":{"b":1,"a":2},"hardware_status":null,"terminal_logs":"log",
        "console_errors":["e1"],"screenshot_base64":"aGk=","unknown":42})");
    EXPECT_EQ(p.description, "d");
    EXPECT_FALSE(p.contact);
    EXPECT_EQ(p.client_version, "0.2.1");
    EXPECT_EQ(p.system_env, nlohmann::json::parse(R"({"a":2,"b":1})"));
    EXPECT_FALSE(p.hardware_status);
    EXPECT_EQ(p.terminal_logs, "log");
    EXPECT_EQ(p.console_errors, std::vector<std::string>{"e1"});
    EXPECT_EQ(p.screenshot_base64, "aGk=");

    const auto a = decoded(R"(["d","c","1","linux","arm64",[1],null,null,[],null])");
    EXPECT_EQ(a.contact, "c");
    EXPECT_EQ(a.arch, "arm64");
    EXPECT_EQ(a.system_env, nlohmann::json::array({1}));
    EXPECT_EQ(a.console_errors, std::vector<std::string>{});
    EXPECT_FALSE(a.screenshot_base64);
}

TEST(SubmitFeedbackReport, AnUndecodablePayloadIsTheCommandsArgumentError) {
    // Decoding fails before any setting is read or anything is sent.
    auto reply = cmd_submit_feedback_report(nlohmann::json::parse(R"({"description":"d","client_version":"1"})"));
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, "invalid args `payload` for command `cmd_submit_feedback_report`: missing field `os`");
}

}  // namespace
}  // namespace borvane
