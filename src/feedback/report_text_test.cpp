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

::testing::AssertionResult keeps_nothing_of(const std::string& out, const std::string& secret) {
    if (const auto piece = testing::piece_left(out, secret))
        return ::testing::AssertionFailure() << "\"" << *piece << "\" of \"" << secret << "\" is left in:\n" << out;
    return ::testing::AssertionSuccess();
}

TEST(MaskLogLine, NoCredentialValueSurvives) {
    for (const auto& c : testing::secret_lines()) {
        const std::string out = mask_log_line(c.line);
        EXPECT_TRUE(keeps_nothing_of(out, c.secret)) << c.line;
        EXPECT_NE(out.find("******"), std::string::npos) << c.line;
    }
}

TEST(MaskSecretsInText, NoCredentialOfALineOrOfSeveralSurvives) {
    for (const auto& c : testing::secret_texts()) {
        const std::string out = mask_secrets_in_text(c.text);
        for (const auto& secret : c.secrets) EXPECT_TRUE(keeps_nothing_of(out, secret)) << c.text;
    }
    for (const auto& c : testing::secret_lines()) EXPECT_TRUE(keeps_nothing_of(mask_secrets_in_text(c.line), c.secret));
    for (const auto& line : testing::ordinary_lines()) EXPECT_EQ(mask_secrets_in_text(line), line);
}

// A private key goes from its BEGIN line to its END line, and only there; a
// .netrc entry goes on while its lines are keyword-value pairs. Line breaks
// stay as they were.
TEST(MaskSecretsInText, KeysAndNetrcEntriesSpanLines) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"$ cat key.pem\n-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkq\n  hkiG9w0BAQEF\n-----END PRIVATE KEY-----\n$ "
         "ls\n",
         "$ cat key.pem\n-----BEGIN PRIVATE KEY-----\n******\n  ******\n-----END PRIVATE KEY-----\n$ ls\n"},
        {"-----BEGIN RSA PRIVATE KEY-----\r\nProc-Type: 4,ENCRYPTED\r\n\r\nMIIEow\r\n-----END RSA PRIVATE KEY-----",
         "-----BEGIN RSA PRIVATE KEY-----\r\n******\r\n\r\n******\r\n-----END RSA PRIVATE KEY-----"},
        {"-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----",
         "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----"},
        {"key: -----BEGIN PRIVATE KEY-----MIIEvQ-----END PRIVATE KEY----- done",
         "key: -----BEGIN PRIVATE KEY-----******-----END PRIVATE KEY----- done"},
        {"-----BEGIN EC PRIVATE KEY-----\nMHcCAQEE\nAwEHoUQD", "-----BEGIN EC PRIVATE KEY-----\n******\n******"},
        {"machine api.wandb.ai\n  login borvane\n  password 7c1d8e4f\npassword manager\n",
         "machine api.wandb.ai\n  login borvane\n  password ******\npassword ******\n"},
        {"machine api.wandb.ai\nEpoch 1\npassword manager\n", "machine api.wandb.ai\nEpoch 1\npassword manager\n"},
        {"machine h login u password p1 machine g login v password p2",
         "machine h login u password ****** machine g login v password ******"},
        {"", ""},
        {"\n\n", "\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_secrets_in_text(c.in), c.out) << c.in;
    // The log body keeps the same state from line to line.
    EXPECT_EQ(
        mask_terminal_log(std::string("-----BEGIN PRIVATE KEY-----\r\nMIIEvQ\r\n-----END PRIVATE KEY-----\r\nok")),
        "-----BEGIN PRIVATE KEY-----\n******\n-----END PRIVATE KEY-----\nok\n");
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
        {"Password: x", "Password: ******"},
        {"machine api.wandb.ai login u password 3f9a2b7c", "machine api.wandb.ai login u password ******"},
        {"localhost:5432:robots:postgres:Tr0ub4dor", "localhost:5432:robots:postgres:******"},
        {"mysql -u root -phunter2 -h db", "mysql -u root -p****** -h db"},
        {"curl -u admin:Adm1n https://h/x", "curl -u admin:****** https://h/x"},
        {"sshpass -p 'rasp berry' ssh -p 22 pi@h", "sshpass -p '******' ssh -p 22 pi@h"},
        {"docker login -u me -p D0cker registry", "docker login -u me -p ****** registry"},
        {"Cookie: sid=abc123; theme=dark", "Cookie: sid=******; theme=******"},
        {"Set-Cookie: sid=abc123; Path=/; Expires=Wed, 21 Oct 2026 07:28:00 GMT; HttpOnly",
         "Set-Cookie: sid=******; Path=/; Expires=Wed, 21 Oct 2026 07:28:00 GMT; HttpOnly"},
        {"curl -H 'Cookie: a=1; b=2' https://h/", "curl -H 'Cookie: a=******; b=******' https://h/"},
        {"-H 'Bearer ab12cd34ef' -v", "-H 'Bearer ******' -v"},
        {"API key: 8d7c6b5a next", "API key: ****** next"},
        {"passphrase=Correct-Horse-9", "passphrase=******"},
        {"git clone https://a1b2c3d4e5f6a7b8c9d0@github.com/o/r.git", "git clone https://******@github.com/o/r.git"},
        {"https://b.s3.amazonaws.com/m?X-Amz-Signature=9f86d081&X-Amz-Expires=300",
         "https://b.s3.amazonaws.com/m?X-Amz-Signature=******&X-Amz-Expires=300"},
        {"https://h/p?sig=c2ln&se=2026#frag", "https://h/p?sig=******&se=2026#frag"},
        {"GET /feed?access_token=ya29Acc&page=2 HTTP/1.1", "GET /feed?access_token=******"},
        {"https://hooks.slack.com/services/T01/B02/XyZ9 sent", "https://hooks.slack.com/services/****** sent"},
        {"https://discord.com/api/webhooks/1234/AbCd-Ef?wait=true",
         "https://discord.com/api/webhooks/******?wait=true"},
        {"export COMET_KEY=c0m3tK3y", "export COMET_KEY=******"},
        {"{\"Authorization\": \"Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx.c2ln\"}",
         "{\"Authorization\": \"Bearer ******\"}"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_log_line(c.in), c.out) << c.in;
}

// Every token shape on its own, with no name or address around it that
// another rule would take: its own rule must find the whole body, dashes and
// underscores included, and keep the prefix.
TEST(MaskLogLine, EveryTokenShapeIsMaskedOnItsOwn) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"see hf_QwErTyUiOpAsDfGhJkLzXcVbNm0123456789 here", "see hf_****** here"},
        {"ghp_R4nd0mT0k3nV4lu3F0rT3st1ngPurp0s3s", "ghp_******"},
        {"(gho_0a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q7R)", "(gho_******)"},
        {"ghu_9z8Y7x6W5v4U3t2S1r0Q9p8O7n6M5l4K3j2I,", "ghu_******,"},
        {"ghs_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789 ok", "ghs_****** ok"},
        {"refresh ghr_1B4a2e77838347a7E420ce178F2E7c6912E169246c3", "refresh ghr_******"},
        {"github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyzABCDEF0123456789abcdefghijklm end",
         "github_pat_****** end"},
        {"using glpat-Xy9_Wv8-Ut7Sr6Qp5On4 for the registry", "using glpat-****** for the registry"},
        {"glpat-Ab1Cd2Ef3Gh4Ij5Kl6Mn7", "glpat-******"},
        {"key sk-proj-4fG7hJ2k-L9mN3pQ8rS1t-U6vW0xY5zA in use", "key sk-****** in use"},
        {"sk-ant-api03-AbCdEf_GhIjKlMn-0123456789", "sk-******"},
        {"key AKIAIOSFODNN7EXAMPLE.", "key AKIA******."},
        {"ASIAY34FZKBOKMUTVV7A expires", "ASIA****** expires"},
        {"got eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJl-_x back", "got eyJ****** back"},
        {"eyJhbGciOiJub25lIn0.eyJzdWIiOiIx.", "eyJ******."},
        // Too short, or not standing alone: not a token.
        {"hf_abc", "hf_abc"},
        {"task-sk-0123456789abcdefghij", "task-sk-0123456789abcdefghij"},
        {"AKIAIOSFODNN7EXAMPLEX is too long for a key id", "AKIAIOSFODNN7EXAMPLEX is too long for a key id"},
        {"eyJhbGci.eyJz", "eyJhbGci.eyJz"},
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

// The records are masked with the rule of the log lines: a string holding
// "HF_TOKEN=…", "password: …" or an Authorization header loses its value, a
// string under a credential name goes whole, ordinary strings stay.
TEST(ReportDiagnosis, EveryStringOfTheRecordsIsMaskedLikeALogLine) {
    FeedbackReportPayload p;
    p.system_env = nlohmann::json::parse(R"({
        "python": {"env": ["HF_TOKEN=hf_abc", "PATH=/usr/bin"], "version": "3.11.9",
                   "probe_error": "password: hunter2 was refused"},
        "git": {"remote_url": "https://github.com/borvane/lerobot.git", "last_commit": "3f9a2b7 Fix token refresh"},
        "HF_TOKEN": "hf_short", "api_key": "k1", "eos_token": "</s>", "数据库密码": "x9", "token_count": 5})");
    p.hardware_status = nlohmann::json::parse(R"({
        "permissionHint": "curl -H 'Authorization: Bearer abc.def' https://127.0.0.1/",
        "masterArms": {"left": "/dev/ttyACM0"},
        "notes": "-----BEGIN PRIVATE KEY-----\nMIIEvQ\n-----END PRIVATE KEY-----",
        "piIp": "192.168.10.2"})");
    const auto d = ReportDiagnosis::build(p, "id", std::nullopt, "t").record;
    EXPECT_EQ(d["system_env"], nlohmann::json::parse(R"({
        "python": {"env": ["HF_TOKEN=******", "PATH=/usr/bin"], "version": "3.11.9",
                   "probe_error": "password: ****** was refused"},
        "git": {"remote_url": "https://github.com/borvane/lerobot.git", "last_commit": "3f9a2b7 Fix token refresh"},
        "HF_TOKEN": "******", "api_key": "******", "eos_token": "</s>", "数据库密码": "******", "token_count": 5})"));
    EXPECT_EQ(d["hardware_status"], nlohmann::json::parse(R"({
        "permissionHint": "curl -H 'Authorization: Bearer ******' https://127.0.0.1/",
        "masterArms": {"left": "/dev/ttyACM0"},
        "notes": "-----BEGIN PRIVATE KEY-----\n******\n-----END PRIVATE KEY-----",
        "piIp": "192.168.10.2"})"));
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
