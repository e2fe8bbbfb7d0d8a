// The pure parts of an issue report: masking, screenshot text, identifier,
// dates and the diagnosis bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "util/base64.hpp"
#include "feedback/report_clock.hpp"
#include "feedback/report_diagnosis.hpp"
#include "feedback/screenshot_data.hpp"
#include "feedback/terminal_log_mask.hpp"
#include "tests/support/secret_lines.hpp"

namespace borvane {
namespace {

using namespace std::chrono;

// 2026-12-15 03:41:32 UTC plus the given nanoseconds.
ReportTime at_example_second(long long nanos = 0) {
    return ReportTime(sys_days(year{2026} / December / 15) + hours(3) + minutes(41) + seconds(32) + nanoseconds(nanos));
}

TEST(MaskLogLine, MasksEverythingAfterTheEqualsSignThatFollowsASecretWord) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"export ACCESS_KEY=abc", "export ACCESS_KEY=******"},
        {"db_password = x", "db_password =******"},
        {"MY_TOKEN=xyz", "MY_TOKEN=******"},
        {"AK_ID=1 PASSWORD=2", "AK_ID=******"},
        // A name with ':' is caught by the wider rule below, not by this one.
        {"Password: x", "Password: ******"},
        {"SECRET=", "SECRET="},
        {"a=1 the token", "a=1 the token"},
        {"passwd=hunter2", "passwd=******"},
        {"Ak_Id=abc", "Ak_Id=******"},
        // The '=' is searched from the word on, so one before it is not taken.
        {"x=1 secret y=2", "x=1 secret y=******"},
        {"plain line", "plain line"},
        {"", ""},
        // Later words work on what the earlier ones left.
        {"TOKEN=a SECRET=b", "TOKEN=******"},
        {"SECRET=a TOKEN=b", "SECRET=******"},
        // Only ASCII letters fold: the dotless capital I is no 'I'.
        {"SECRİT=1", "SECRİT=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_log_line(c.in), c.out) << c.in;
}

TEST(MaskLogLine, NoCredentialValueSurvives) {
    for (const auto& c : testing::secret_lines()) {
        const std::string out = mask_log_line(c.line);
        EXPECT_EQ(out.find(c.secret), std::string::npos) << c.line << "\n -> " << out;
        EXPECT_NE(out.find("******"), std::string::npos) << c.line;
    }
}

TEST(MaskLogLine, OrdinaryLinesStayAsTheyAre) {
    for (const auto& line : testing::ordinary_lines()) EXPECT_EQ(mask_log_line(line), line);
}

TEST(MaskLogLine, OnlyTheValueGoesAndTheTextAroundItStays) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"huggingface-cli login --token hf_kXoPqRsTuVwXyZaBcDeFgHiJkLmNoPq12 --add-to-git-credential",
         "huggingface-cli login --token ****** --add-to-git-credential"},
        {"see hf_QwErTyUiOpAsDfGhJkLzXcVbNm0123456789 here", "see hf_****** here"},
        {"origin https://borvane:pw0rd@github.com/o/r.git (fetch)",
         "origin https://borvane:******@github.com/o/r.git (fetch)"},
        {"git push https://x-access-token:ghs_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789@github.com/o/r.git",
         "git push https://x-access-token:******@github.com/o/r.git"},
        {"curl -H 'Authorization: Bearer abc.def' https://h/x", "curl -H 'Authorization: Bearer ******' https://h/x"},
        {"authorization=Basic Zm9vOmJhcg==", "authorization=Basic ******"},
        {R"({"api_key": "sk-proj-4fG7hJ2kL9mN3pQ8rS1tU6vW0xY5zA", "timeout": 30})",
         R"({"api_key": "******", "timeout": 30})"},
        {"token：hf_FuLlWiDtHcOlOnTeStToKeNvAlUe12345 结束", "token：****** 结束"},
        {"密码=abc 其余", "密码=****** 其余"},
        {"数据库密码： abc", "数据库密码： ******"},
        {"db_password: s3cr3t next", "db_password: ****** next"},
        {"--api-key 9b1c2d3e --steps 100", "--api-key ****** --steps 100"},
        {"--token --verbose", "--token --verbose"},
        {"key AKIAIOSFODNN7EXAMPLE.", "key AKIA******."},
        {"AKIAIOSFODNN7EXAMPLEX is too long for a key id", "AKIAIOSFODNN7EXAMPLEX is too long for a key id"},
        {"Password: x", "Password: ******"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_log_line(c.in), c.out) << c.in;
}

TEST(MaskTerminalLog, SplitsLinesAndEndsEachWithALineFeed) {
    struct Case {
        std::optional<std::string> in;
        std::string out;
    };
    const Case cases[] = {
        {std::nullopt, "无控制台输出\n"},
        {"", ""},
        {"one\r\ntwo", "one\ntwo\n"},
        {"one\r\ntwo\r\n", "one\ntwo\n"},
        {"one\n\ntwo\n", "one\n\ntwo\n"},
        {"\n", "\n"},
        // A carriage return not followed by a line feed stays in its line.
        {"a\rb\r", "a\rb\r\n"},
        {"ok\nexport TOKEN=abc\r\nbye", "ok\nexport TOKEN=******\nbye\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_terminal_log(c.in), c.out) << c.in.value_or("(absent)");
}

TEST(DecodeScreenshotData, TakesADataUrlOrTrimmedBareTextOfStrictBase64) {
    struct Case {
        const char* in;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"data:image/png;base64,iVBORw0KGgo=", std::string("\x89PNG\r\n\x1a\n", 8)},
        {"  \n aGVsbG8=\r\n\t", "hello"},
        {"\xc2\xa0"
         "aGVsbG8="
         "\xe3\x80\x80",
         "hello"},
        {"aGVsbG8h", "hello!"},
        {"data:image/png;base64,", ""},
        {"", ""},
        // Only the bare form is trimmed.
        {"data:image/png;base64, aGVsbG8=", std::nullopt},
        {"aGVs\nbG8=", std::nullopt},
        {"aGVsbG8", std::nullopt},
        {"aGVsbA", std::nullopt},
        {"aGVsbG8*", std::nullopt},
        {"aGVsbG-=", std::nullopt},
        {"aGVsbA=", std::nullopt},
        {"aGVsbA===", std::nullopt},
        {"=GVsbG8=", std::nullopt},
        // Unused low bits must be zero: "aGVsbG9=" and "aGVsbB==" decode
        // leniently elsewhere but are not canonical.
        {"aGVsbG9=", std::nullopt},
        {"aGVsbB==", std::nullopt},
        // Everything after the first "base64," is the text.
        {"data:x;base64,YQ==base64,YQ==", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_screenshot_data(c.in), c.bytes) << c.in;
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(decode_base64_strict(encode_base64(bytes)), bytes) << i;
        bytes.push_back(static_cast<char>(i * 37));
    }
    EXPECT_EQ(encode_base64("hello"), "aGVsbG8=");
}

TEST(ReportClock, IdentifierCarriesTheTimeAndFourHexDigitsOfTheMilliseconds) {
    const ReportTime reading = at_example_second();
    const long long millis = duration_cast<milliseconds>(reading.time_since_epoch()).count();
    ASSERT_EQ(millis, 1'797'306'092'000LL);
    EXPECT_EQ(report_date_folder(reading), "2026-12-15");
    EXPECT_EQ(make_report_id(reading, reading), "report_20261215_034132_89e0");

    // The number comes from the second reading, in whole milliseconds.
    const ReportTime small = ReportTime(milliseconds(65536LL * 1000 + 0xabc) + nanoseconds(999'999));
    EXPECT_EQ(make_report_id(reading, small), "report_20261215_034132_0abc");
    EXPECT_EQ(make_report_id(reading, ReportTime(milliseconds(65536))), "report_20261215_034132_0000");

    // A clock before 1970 has no milliseconds since then.
    const ReportTime before = ReportTime(sys_days(year{1969} / December / 31) + hours(23) + nanoseconds(5));
    EXPECT_EQ(make_report_id(before, before), "report_19691231_230000_1234");
}

TEST(ReportClock, CreatedAtWritesTheFewestFractionDigitsThatHoldTheReading) {
    struct Case {
        long long nanos;
        const char* out;
    };
    const Case cases[] = {
        {0, "2026-12-15T03:41:32+00:00"},
        {123'000'000, "2026-12-15T03:41:32.123+00:00"},
        {123'456'000, "2026-12-15T03:41:32.123456+00:00"},
        {123'456'789, "2026-12-15T03:41:32.123456789+00:00"},
        {1'000, "2026-12-15T03:41:32.000001+00:00"},
        {1, "2026-12-15T03:41:32.000000001+00:00"},
        {100'000'000, "2026-12-15T03:41:32.100+00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(report_created_at(at_example_second(c.nanos)), c.out) << c.nanos;

    // Before 1970 the fraction still counts forward from the whole second.
    const ReportTime before = ReportTime(sys_days(year{1969} / December / 31) + hours(23) + milliseconds(250));
    EXPECT_EQ(report_created_at(before), "1969-12-31T23:00:00.250+00:00");
}

TEST(ReportClock, HttpDateUsesEnglishNamesAndGmt) {
    EXPECT_EQ(http_date(at_example_second(999'999'999)), "Tue, 15 Dec 2026 03:41:32 GMT");
    EXPECT_EQ(http_date(ReportTime(sys_days(year{2027} / January / 3))), "Sun, 03 Jan 2027 00:00:00 GMT");
}

TEST(ReportDiagnosis, IsPrettySortedAtEveryLevelAndKeepsNonAsciiText) {
    FeedbackReportPayload p;
    p.description = "串口连不上";
    p.client_version = "0.2.1";
    p.os = "linux";
    p.arch = "x86_64";
    p.system_env = nlohmann::json::parse(R"({"python":{"version":"3.11","packages":[],"ok":true},"git":{}})");
    p.terminal_logs = "not in the record";
    p.screenshot_base64 = "not in the record";
    const auto d = ReportDiagnosis::build(p, "report_20261215_034132_89e0", std::nullopt, "2026-12-15T03:41:32+00:00");
    EXPECT_EQ(d.serialise(), R"({
  "arch": "x86_64",
  "client_version": "0.2.1",
  "console_errors": [],
  "contact": "",
  "created_at": "2026-12-15T03:41:32+00:00",
  "description": "串口连不上",
  "hardware_status": null,
  "os": "linux",
  "report_id": "report_20261215_034132_89e0",
  "screenshot_url": null,
  "system_env": {
    "git": {},
    "python": {
      "ok": true,
      "packages": [],
      "version": "3.11"
    }
  }
})");

    p.contact = "me@example.com";
    p.console_errors = std::vector<std::string>{"TypeError: x"};
    p.hardware_status = nlohmann::json::parse(R"({"pi_reachable":false})");
    const auto full = ReportDiagnosis::build(p, "id", "https://b.e/k", "t").record;
    EXPECT_EQ(full["contact"], "me@example.com");
    EXPECT_EQ(full["console_errors"], nlohmann::json::array({"TypeError: x"}));
    EXPECT_EQ(full["hardware_status"]["pi_reachable"], false);
    EXPECT_EQ(full["screenshot_url"], "https://b.e/k");
}

TEST(ReportDiagnosis, AddressesInTheEnvironmentLoseTheirCredentials) {
    FeedbackReportPayload p;
    p.system_env = nlohmann::json::parse(R"({"git":{
        "remote_url":"https://borvane:ghp_R4nd0mT0k3nV4lu3F0rT3st1ngPurp0s3s@github.com/borvane/lerobot.git",
        "mirrors":["https://ghp_0a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q7R@github.com/m.git","ssh://git@github.com/o/r.git"],
        "branch":"main","ahead":2}})");
    p.hardware_status = nlohmann::json::parse(R"({"piIp":"192.168.10.2","proxy":"http://u:pw@127.0.0.1:3128"})");
    const auto d = ReportDiagnosis::build(p, "id", std::nullopt, "t").record;
    EXPECT_EQ(d["system_env"], nlohmann::json::parse(R"({"git":{
        "remote_url":"https://borvane:******@github.com/borvane/lerobot.git",
        "mirrors":["https://ghp_******@github.com/m.git","ssh://git@github.com/o/r.git"],
        "branch":"main","ahead":2}})"));
    EXPECT_EQ(d["hardware_status"],
              nlohmann::json::parse(R"({"piIp":"192.168.10.2","proxy":"http://u:******@127.0.0.1:3128"})"));
}

}  // namespace
}  // namespace borvane
