// Figures of an issue report: the in-memory steps on a large log and
// screenshot, and whole reports sent to a signature-checking HTTPS store on
// loopback.
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

#include <fmt/format.h>

#include "util/base64.hpp"
#include "feedback/put_report_object.hpp"
#include "feedback/report_diagnosis.hpp"
#include "feedback/screenshot_data.hpp"
#include "feedback/terminal_log_mask.hpp"
#include "feedback/upload_feedback_report.hpp"
#include "tests/support/tls_server.hpp"

using namespace borvane;
using Clock = std::chrono::steady_clock;

namespace {

// Runs `f` `rounds` times and prints the mean time of one call in milliseconds, so runs with
// different round counts can be compared.
template <typename F>
void measure(const char* what, int rounds, F&& f) {
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) f();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds;
    fmt::print("{:<58} {:>9.3f} ms\n", what, ms);
}

std::string random_bytes(std::size_t n) {
    std::string s(n, '\0');
    // A fixed seed gives the same screenshot bytes on every run. The bytes are random, so the
    // image neither compresses nor looks like text.
    std::mt19937 rng(7);
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

}  // namespace

int main() {
    // The dialog sends the last 500 lines of the terminal.
    std::string log;
    // Every 50th line (i = 0, 50, …, 450, so ten of the 500) exports a token of "hf_" plus 32
    // digits for the masking to find. The other lines are ordinary progress output, and every line
    // ends in "\r\n" the way terminal text does.
    for (int i = 0; i < 500; ++i)
        log += i % 50 == 0 ? fmt::format("export HF_TOKEN=hf_{:032}\r\n", i)
                           : fmt::format("[{:05}] Episode 3 frame {} recorded, fps 30.0, queue ok\r\n", i, i * 7);
    const std::string screenshot = random_bytes(1'500'000);
    // 1,500,000 bytes become 2,000,000 Base64 characters, plus the 22-character prefix.
    const std::string data_url = "data:image/png;base64," + encode_base64(screenshot);

    FeedbackReportPayload p;
    p.description = "相机没有画面";
    p.client_version = "0.2.1";
    p.os = "linux";
    p.arch = "x86_64";
    p.system_env = nlohmann::json::object();
    // Sixty package records give the environment masking a realistic number of strings to walk.
    for (int i = 0; i < 60; ++i) p.system_env.value()["packages"][fmt::format("pkg{:02}", i)] = {{"version", "1.0"}};
    p.terminal_logs = log;
    p.screenshot_base64 = data_url;

    fmt::print("log {} bytes, screenshot {} bytes ({} as a data URL)\n", log.size(), screenshot.size(),
               data_url.size());
    measure("mask_terminal_log, 500 lines", 200, [&] { (void)mask_terminal_log(log); });
    measure("decode_screenshot_data, 1.5 MB image", 20, [&] { (void)decode_screenshot_data(data_url); });
    measure("ReportDiagnosis build + serialise", 200,
            [&] { (void)ReportDiagnosis::build(p, "report_x", std::nullopt, "t").serialise(); });
    measure("oss_signature", 2000,
            [&] { (void)oss_signature("secret", oss_string_to_sign("image/png", "d", "b", "k")); });

    testing::TempDir dir("borvane-report-bench");
    testing::make_test_ca(dir.path());
    const std::string support = std::string(TEST_SOURCE_DIR) + "/tests/support/oss_store.py";
    // The script issues a certificate for reports.localhost into the temporary directory; if that
    // fails, the run ends with 1 before any server starts.
    if (std::system(("python3 " + support + " --issue-cert " + dir.path() + " reports.localhost").c_str()) != 0)
        return 1;
    // The store checks signatures with the id "id" and secret "secret", the same pair as in `oss`
    // below, so every upload should verify.
    testing::TlsServer server(dir.path(), {"--handler", support + ":OssStore", "--arg", dir.path() + "/store", "--arg",
                                           "id", "--arg", "secret"});
    // Makes the client trust the test certificate authority for the rest of main.
    testing::ScopedEnv ca("SSL_CERT_FILE", server.ca_file());
    // With bucket "reports", the request host is reports.localhost:port, the name the certificate
    // was issued for.
    const OssSettings oss{"reports", "localhost:" + std::to_string(server.port()), "id", "secret"};
    bool all_ok = true;
    // The upload comes first in the `&&`, so it runs in every round even after a failure.
    measure("whole report with screenshot, HTTPS on loopback", 10,
            [&] { all_ok = upload_feedback_report(p, oss).success && all_ok; });
    // Without the screenshot, the second figure shows the cost of the remaining objects.
    p.screenshot_base64.reset();
    measure("whole report without screenshot, HTTPS on loopback", 10,
            [&] { all_ok = upload_feedback_report(p, oss).success && all_ok; });
    if (!all_ok) fmt::print("some reports failed\n");
    return all_ok ? 0 : 1;
}
