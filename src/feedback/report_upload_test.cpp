// Issue reports sent to a real HTTPS object store on loopback that checks
// every request's signature and keeps what it accepts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "feedback/put_report_object.hpp"
#include "feedback/upload_feedback_report.hpp"
#include "feedback/feedback_commands.hpp"
#include "tests/support/secret_lines.hpp"
#include "tests/support/tls_server.hpp"

namespace borvane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TlsServer;

constexpr const char* kBucket = "reports";
constexpr const char* kKeyId = "LTAI-test-key-id";
constexpr const char* kSecret = "s3cr3t-Value-That-Must-Stay-Home";

// 1x1 transparent PNG.
constexpr const char* kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// A port on 127.0.0.1 that nothing listens on.
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

struct Request {
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;

    std::string header(const std::string& name) const {
        for (const auto& [k, v] : headers)
            if (k == name) return v;
        return {};
    }
};

class ObjectStore : public ::testing::Test {
protected:
    // One certificate authority and one certificate for the bucket's host
    // serve every test of the suite.
    static void SetUpTestSuite() {
        certs_ = new TempDir("borvane-oss-certs");
        testing::make_test_ca(certs_->path());
        const std::string issue = "python3 " + std::string(TEST_SOURCE_DIR) +
                                  "/tests/support/oss_store.py --issue-cert " + certs_->path() + " " + kBucket +
                                  ".localhost";
        ASSERT_EQ(std::system(issue.c_str()), 0);
    }
    static void TearDownTestSuite() {
        delete certs_;
        certs_ = nullptr;
    }

    // `rules` are "suffix=status" answers of the store (see oss_store.py).
    void start(const std::vector<std::string>& rules = {}) {
        ca_.reset();
        server_.reset();
        std::vector<std::string> args{
            "--handler", std::string(TEST_SOURCE_DIR) + "/tests/support/oss_store.py:OssStore",
            "--log",     log_file(),
            "--arg",     store_root(),
            "--arg",     kKeyId,
            "--arg",     kSecret};
        for (const auto& r : rules) args.insert(args.end(), {"--arg", r});
        server_ = std::make_unique<TlsServer>(certs_->path(), args);
        ca_ = std::make_unique<ScopedEnv>("SSL_CERT_FILE", server_->ca_file());
    }

    std::string endpoint() const { return "localhost:" + std::to_string(server_->port()); }
    OssSettings settings() const { return {kBucket, endpoint(), kKeyId, kSecret}; }
    std::string store_root() const { return dir_.path() + "/store"; }
    std::string log_file() const { return dir_.path() + "/requests.log"; }
    std::string stored(const std::string& key) const { return read_file(fs::path(store_root()) / kBucket / key); }
    bool is_stored(const std::string& key) const { return fs::exists(fs::path(store_root()) / kBucket / key); }

    std::vector<Request> requests() const {
        std::vector<Request> out;
        std::ifstream in(log_file());
        for (std::string line; std::getline(in, line);) {
            auto j = nlohmann::json::parse(line);
            Request r{j["path"]};
            for (const auto& h : j["headers"]) r.headers.emplace_back(h[0], h[1]);
            out.push_back(std::move(r));
        }
        return out;
    }

    // The secret is used to sign and nothing else: no file of the run holds it.
    void expect_secret_nowhere(const std::string& answer) const {
        EXPECT_EQ(answer.find(kSecret), std::string::npos) << answer;
        for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
            if (!e.is_regular_file()) continue;
            EXPECT_EQ(read_file(e.path()).find(kSecret), std::string::npos) << e.path();
        }
    }

    static inline TempDir* certs_ = nullptr;
    TempDir dir_{"borvane-oss"};
    std::unique_ptr<TlsServer> server_;
    std::unique_ptr<ScopedEnv> ca_;
};

FeedbackReportPayload sample_payload() {
    FeedbackReportPayload p;
    p.description = "机械臂不动";
    p.client_version = "0.2.1";
    p.os = "linux";
    p.arch = "x86_64";
    p.system_env = nlohmann::json::parse(R"({"python":{"version":"3.11"},"git":{"installed":true}})");
    p.terminal_logs = "starting\r\nexport HF_TOKEN=hf_abc\r\ndone";
    return p;
}

TEST_F(ObjectStore, AFullReportStoresThreeSignedObjectsUnderOnePrefix) {
    start();
    ScopedEnv bucket("BORVANE_STUDIO_OSS_BUCKET", kBucket);
    ScopedEnv ep("BORVANE_STUDIO_OSS_ENDPOINT", endpoint());
    ScopedEnv id("BORVANE_STUDIO_OSS_ACCESS_KEY_ID", kKeyId);
    ScopedEnv secret("BORVANE_STUDIO_OSS_ACCESS_KEY_SECRET", kSecret);

    auto payload = nlohmann::json::parse(R"({"description":"机械臂不动","contact":"qq 123","client_version":"0.2.1",
        "os":"linux","arch":"x86_64","system_env":{"python":{"version":"3.11"},"git":{"installed":true}},
        "hardware_status":{"pi_reachable":false},"terminal_logs":"starting\r\nexport HF_TOKEN=hf_abc\r\ndone",
        "console_errors":["TypeError: x"]})");
    payload["screenshot_base64"] = std::string("data:image/png;base64,") + kPngBase64;
    const Reply reply = cmd_submit_feedback_report(payload);
    ASSERT_TRUE(reply.ok) << reply.error;
    const Json& a = reply.value;

    const std::string report_id = a["report_id"];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(report_id, m, std::regex(R"(report_(\d{4})(\d\d)(\d\d)_\d{6}_[0-9a-f]{4})")))
        << report_id;
    const std::string prefix =
        "studio/reports/" + m[1].str() + "-" + m[2].str() + "-" + m[3].str() + "/" + report_id + "/";
    const std::string base = "https://reports." + endpoint() + "/" + prefix;
    EXPECT_EQ(a.dump(), Json({{"success", true},
                              {"report_id", report_id},
                              {"report_url", base + "diagnosis.json"},
                              {"screenshot_url", base + "screenshot.png"},
                              {"error", nullptr}})
                            .dump());

    const auto reqs = requests();
    ASSERT_EQ(reqs.size(), 3u);
    const char* names[] = {"screenshot.png", "terminal.log", "diagnosis.json"};
    const char* types[] = {"image/png", "text/plain; charset=utf-8", "application/json; charset=utf-8"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reqs[i].path, "/" + prefix + names[i]);
        EXPECT_EQ(reqs[i].header("Content-Type"), types[i]);
        EXPECT_EQ(reqs[i].header("Authorization").rfind(std::string("OSS ") + kKeyId + ":", 0), 0u);
        // Our three headers go out in this order.
        std::vector<std::string> ours;
        for (const auto& [k, v] : reqs[i].headers)
            if (k == "Date" || k == "Content-Type" || k == "Authorization") ours.push_back(k);
        EXPECT_EQ(ours, (std::vector<std::string>{"Date", "Content-Type", "Authorization"}));
    }

    EXPECT_EQ(stored(prefix + "screenshot.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(stored(prefix + "terminal.log"), "starting\nexport HF_TOKEN=******\ndone\n");
    const std::string diagnosis = stored(prefix + "diagnosis.json");
    EXPECT_NE(diagnosis.back(), '\n');
    const auto d = nlohmann::json::parse(diagnosis);
    EXPECT_EQ(d["report_id"], report_id);
    EXPECT_EQ(d["screenshot_url"], base + "screenshot.png");
    // A messenger's label, and no id after it: "123" is too short for one.
    EXPECT_EQ(d["contact"], "qq ******");
    EXPECT_EQ(d["description"], "机械臂不动");
    EXPECT_EQ(d["hardware_status"], nlohmann::json::parse(R"({"pi_reachable":false})"));
    EXPECT_NE(diagnosis.find("\"description\": \"机械臂不动\""), std::string::npos);
    EXPECT_LT(diagnosis.find("\"git\""), diagnosis.find("\"python\""));
    EXPECT_FALSE(d.contains("terminal_logs"));

    expect_secret_nowhere(reply.value.dump());
}

TEST_F(ObjectStore, WithoutADecodableScreenshotOnlyTheLogAndDiagnosisAreSent) {
    start();
    const std::optional<std::string> screenshots[] = {std::nullopt, "aGVs\nbG8="};
    for (const auto& shot : screenshots) {
        auto p = sample_payload();
        p.screenshot_base64 = shot;
        const auto before = requests().size();
        const auto r = upload_feedback_report(p, settings());
        ASSERT_TRUE(r.success) << r.error.value_or("");
        EXPECT_FALSE(r.screenshot_url);
        EXPECT_FALSE(r.error);

        const auto reqs = requests();
        ASSERT_EQ(reqs.size(), before + 2);
        const std::string prefix = reqs[before].path.substr(1, reqs[before].path.rfind('/'));
        EXPECT_EQ(reqs[before].path, "/" + prefix + "terminal.log");
        EXPECT_EQ(reqs[before + 1].path, "/" + prefix + "diagnosis.json");
        EXPECT_TRUE(nlohmann::json::parse(stored(prefix + "diagnosis.json"))["screenshot_url"].is_null());
    }
}

TEST_F(ObjectStore, OnlyTheDiagnosisUploadDecidesTheAnswer) {
    struct Case {
        std::vector<std::string> rules;
        std::string error_pattern;  // after "上传报障数据失败: ", {key} and {url} filled in
        bool screenshot_kept;
    };
    const std::string refused = "请求 OSS 上传失败 ({key}): {url}: status code 403";
    const Case cases[] = {
        {{"diagnosis.json=403"}, refused, true},
        {{"diagnosis.json=201"}, "OSS 返回非 200 响应: 201", true},
        // Failures of the other two uploads change nothing but the address.
        {{"screenshot.png=500", "terminal.log=403"}, "", false},
        {{"diagnosis.json=204"}, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules.front());
        fs::remove(log_file());
        start(c.rules);
        auto p = sample_payload();
        p.screenshot_base64 = kPngBase64;
        const auto r = upload_feedback_report(p, settings());

        const auto reqs = requests();
        ASSERT_EQ(reqs.size(), 3u);
        const std::string key = reqs[2].path.substr(1);
        const std::string prefix = key.substr(0, key.rfind('/') + 1);
        const std::string url = "https://reports." + endpoint() + "/" + key;
        EXPECT_EQ(is_stored(prefix + "screenshot.png"), c.screenshot_kept);
        EXPECT_FALSE(r.report_id.empty());
        EXPECT_EQ(prefix.find(r.report_id), prefix.size() - r.report_id.size() - 1);
        if (c.error_pattern.empty()) {
            EXPECT_TRUE(r.success);
            EXPECT_EQ(r.report_url, url);
            EXPECT_EQ(r.screenshot_url.has_value(), c.screenshot_kept);
            continue;
        }
        std::string expected = "上传报障数据失败: " + c.error_pattern;
        expected = std::regex_replace(expected, std::regex(R"(\{key\})"), key);
        expected = std::regex_replace(expected, std::regex(R"(\{url\})"), url);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.error, expected);
        EXPECT_FALSE(r.report_url);
        EXPECT_FALSE(r.screenshot_url);
        EXPECT_EQ(r.to_json()["report_url"], nullptr);
    }
}

TEST_F(ObjectStore, PutReportObjectJudgesTheStatusAndTheSignatureIsChecked) {
    start({"s201=201", "s204=204"});
    const std::string body = "payload";
    EXPECT_EQ(put_report_object(settings(), "k/s200", body, "text/plain; charset=utf-8"), std::nullopt);
    EXPECT_EQ(stored("k/s200"), body);
    EXPECT_EQ(put_report_object(settings(), "k/s204", body, "image/png"), std::nullopt);
    EXPECT_EQ(put_report_object(settings(), "k/s201", body, "image/png"), "OSS 返回非 200 响应: 201");

    OssSettings wrong = settings();
    wrong.access_key_secret = "another secret";
    EXPECT_EQ(put_report_object(wrong, "k/signed", body, "image/png"),
              "请求 OSS 上传失败 (k/signed): https://reports." + endpoint() + "/k/signed: status code 403");
    EXPECT_FALSE(is_stored("k/signed"));
    expect_secret_nowhere("");
}

TEST_F(ObjectStore, AStalledOrRedirectingStoreFailsTheUpload) {
    // Files-mode servers with the bucket's certificate stand in for a store
    // that takes the body and never answers, and one that redirects to clear text.
    fs::create_directories(dir_.path() + "/www");
    testing::PlainListener plain;
    TlsServer stalled(certs_->path(), {"--files", dir_.path() + "/www", "--stall"});
    TlsServer moved(certs_->path(), {"--files", dir_.path() + "/www", "--redirect", plain.url("/k/moved")});
    ScopedEnv ca("SSL_CERT_FILE", stalled.ca_file());

    const OssSettings to_stalled{kBucket, "localhost:" + std::to_string(stalled.port()), kKeyId, kSecret};
    const auto stall = put_report_object(to_stalled, "k/stalled", "payload", "text/plain; charset=utf-8", 1);
    ASSERT_TRUE(stall);
    EXPECT_EQ(stall->rfind("请求 OSS 上传失败 (k/stalled): Operation too slow", 0), 0u) << *stall;

    const OssSettings to_moved{kBucket, "localhost:" + std::to_string(moved.port()), kKeyId, kSecret};
    const auto redirect = put_report_object(to_moved, "k/moved", "payload", "text/plain; charset=utf-8", 1);
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->rfind("请求 OSS 上传失败 (k/moved): ", 0), 0u) << *redirect;
    EXPECT_FALSE(plain.was_connected()) << "the redirect to clear text was followed";
}

TEST_F(ObjectStore, AnUnreachableEndpointFailsTheReportWithTheKeyNamed) {
    OssSettings nowhere{kBucket, "localhost:" + std::to_string(closed_port()), kKeyId, kSecret};
    const auto r = upload_feedback_report(sample_payload(), nowhere);
    EXPECT_FALSE(r.success);
    ASSERT_TRUE(r.error);
    const std::string start_text = "上传报障数据失败: 请求 OSS 上传失败 (studio/reports/";
    EXPECT_EQ(r.error->rfind(start_text, 0), 0u) << *r.error;
    EXPECT_NE(r.error->find("/" + r.report_id + "/diagnosis.json): "), std::string::npos) << *r.error;
    EXPECT_FALSE(r.report_url);
}

TEST_F(ObjectStore, WhileTheStoreIsNotConfiguredNothingIsSent) {
    start();
    TempDir config;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
    ScopedEnv bucket("BORVANE_STUDIO_OSS_BUCKET", kBucket);
    ScopedEnv ep("BORVANE_STUDIO_OSS_ENDPOINT", endpoint());
    ScopedEnv id("BORVANE_STUDIO_OSS_ACCESS_KEY_ID", std::nullopt);
    ScopedEnv secret("BORVANE_STUDIO_OSS_ACCESS_KEY_SECRET", " ");

    const Reply reply = cmd_submit_feedback_report(
        nlohmann::json::parse(R"({"description":"d","client_version":"1","os":"linux","arch":"x86_64"})"));
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.value["success"], false);
    EXPECT_EQ(reply.value["error"],
              "上传报障数据失败: 报障存储未配置，缺少设置 oss_access_key_id, oss_access_key_secret");
    EXPECT_TRUE(reply.value["report_url"].is_null());

    // A settings file that is not a regular file is passed over, and said so.
    const std::string file = config.path() + "/borvane-studio/settings.json";
    fs::create_directories(file);
    const Reply named = cmd_submit_feedback_report(
        nlohmann::json::parse(R"({"description":"d","client_version":"1","os":"linux","arch":"x86_64"})"));
    EXPECT_EQ(named.value["error"],
              "上传报障数据失败: 报障存储未配置，缺少设置 oss_access_key_id, oss_access_key_secret（设置文件 " + file +
                  " 不是普通文件，已忽略）");
    EXPECT_TRUE(requests().empty());
}

// Every string of a JSON value, one a line.
void collect_strings(const Json& value, std::string& out) {
    if (value.is_string()) out += value.get<std::string>() + "\n";
    if (value.is_structured())
        for (const auto& item : value) collect_strings(item, out);
}

// A report of a session that printed credentials (one of every family the
// masking knows among them), with more of them in its environment records:
// none of them reaches the store, every ordinary line and near miss does, and settings copied with blanks, line breaks
// and the endpoint's scheme still sign correctly.
TEST_F(ObjectStore, AReportOfASessionWithSecretsStoresNoneOfThem) {
    start();
    TempDir config;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
    ScopedEnv bucket("BORVANE_STUDIO_OSS_BUCKET", std::string(" ") + kBucket + "\n");
    ScopedEnv ep("BORVANE_STUDIO_OSS_ENDPOINT", "HTTPS://" + endpoint() + "/\n");
    ScopedEnv id("BORVANE_STUDIO_OSS_ACCESS_KEY_ID", std::string(kKeyId) + " ");
    ScopedEnv secret("BORVANE_STUDIO_OSS_ACCESS_KEY_SECRET", std::string("\t") + kSecret + "\r\n");

    std::string log;
    const auto& secrets = testing::secret_lines();
    const auto& texts = testing::secret_texts();
    const auto& ordinary = testing::ordinary_lines();
    for (std::size_t i = 0; i < std::max(secrets.size(), ordinary.size()); ++i) {
        if (i < ordinary.size()) log += ordinary[i] + "\r\n";
        if (i < secrets.size()) log += secrets[i].line + "\n";
    }
    // One credential of every family the masking knows, each followed by
    // its near miss.
    const auto& families = testing::family_lines();
    for (const auto& f : families) log += f.line + "\n" + f.near_miss + "\r\n";
    for (const auto& t : texts) log += t.text + "\n";
    const auto& classes = testing::leak_classes();
    for (const auto& c : classes)
        for (const auto& t : c.spellings) log += t.text + "\n";
    const std::string remote = "https://borvane:ghp_R4nd0mT0k3nV4lu3F0rT3st1ngPurp0s3s@github.com/borvane/lerobot.git";
    // The records carry the same lines as strings of their own, and values
    // under names of credentials.
    Json lines = Json::array(), blocks = Json::array(), named = Json::object();
    for (const auto& c : secrets) lines.push_back(c.line);
    for (const auto& f : families) lines.push_back(f.line);
    for (const auto& t : texts) blocks.push_back(t.text);
    for (const auto& c : classes)
        for (const auto& t : c.spellings) blocks.push_back(t.text);
    for (const char* name : {"HF_TOKEN", "password", "WANDB_API_KEY", "Authorization", "cookie", "口令"})
        named[name] = "Kv" + std::to_string(named.size()) + "x9Q7mZ3w";
    Json payload{
        {"description", "训练中断"},
        {"client_version", "0.2.1"},
        {"os", "linux"},
        {"arch", "x86_64"},
        {"terminal_logs", log},
        {"system_env", {{"git", {{"remote_url", remote}, {"branch", "main"}}}, {"python", {{"output", lines}}}}},
        {"hardware_status", {{"permissionHint", blocks}, {"settings", named}, {"ordinary", ordinary}}}};
    const Reply reply = cmd_submit_feedback_report(payload);
    ASSERT_TRUE(reply.ok) << reply.error;
    ASSERT_EQ(reply.value["success"], true) << reply.value.dump();
    const std::string report_url = reply.value["report_url"];
    EXPECT_EQ(report_url.rfind("https://reports." + endpoint() + "/studio/reports/", 0), 0u) << report_url;

    const auto reqs = requests();
    ASSERT_EQ(reqs.size(), 2u);
    const std::string prefix = reqs[0].path.substr(1, reqs[0].path.rfind('/'));
    const std::string stored_log = stored(prefix + "terminal.log");
    const Json diagnosis = Json::parse(stored(prefix + "diagnosis.json"));
    std::string record_strings;
    collect_strings(diagnosis, record_strings);
    auto expect_gone = [&](const std::string& value, const std::string& where) {
        if (auto piece = testing::piece_left(stored_log, value))
            ADD_FAILURE() << *piece << " of " << where << " in terminal.log";
        if (auto piece = testing::piece_left(record_strings, value))
            ADD_FAILURE() << *piece << " of " << where << " in diagnosis.json";
    };
    for (const auto& c : secrets) expect_gone(c.secret, c.line);
    for (const auto& t : texts)
        for (const auto& value : t.secrets) expect_gone(value, t.text);
    for (const auto& [name, value] : named.items()) expect_gone(value.get<std::string>(), name);
    for (const auto& f : families) expect_gone(f.secret, f.line);
    for (const auto& c : classes)
        for (const auto& t : c.spellings)
            for (const auto& value : t.secrets) expect_gone(value, c.name);

    std::vector<std::string> stored_lines;
    std::istringstream log_lines(stored_log);
    for (std::string line; std::getline(log_lines, line);) stored_lines.push_back(line);
    ASSERT_GE(stored_lines.size(), secrets.size() + ordinary.size());
    for (std::size_t i = 0; i < ordinary.size(); ++i) EXPECT_EQ(stored_lines[2 * i], ordinary[i]);
    for (const auto& f : families)
        EXPECT_NE(std::find(stored_lines.begin(), stored_lines.end(), f.near_miss), stored_lines.end()) << f.near_miss;
    EXPECT_EQ(diagnosis["hardware_status"]["ordinary"], Json(ordinary));
    EXPECT_EQ(diagnosis["system_env"]["git"]["remote_url"], "https://borvane:******@github.com/borvane/lerobot.git");
    expect_secret_nowhere(reply.value.dump());
}

// What the user types and pastes goes through the masking too: a token and
// a password in the description or an error line, and a contact that is no
// address or number.
TEST_F(ObjectStore, TheDescriptionConsoleErrorsAndContactOfAReportAreMasked) {
    start();
    ScopedEnv bucket("BORVANE_STUDIO_OSS_BUCKET", kBucket);
    ScopedEnv ep("BORVANE_STUDIO_OSS_ENDPOINT", endpoint());
    ScopedEnv id("BORVANE_STUDIO_OSS_ACCESS_KEY_ID", kKeyId);
    ScopedEnv secret("BORVANE_STUDIO_OSS_ACCESS_KEY_SECRET", kSecret);
    Json payload{{"description", "上传失败。我用的令牌是 hf_DescPastedHubTokendkryFMT07elszGN\n"
                                 "nmcli dev wifi connect LabNet password Desc-Wifi-9x"},
                 {"contact", "ops@example.com / +86 138 0013 8000 / ghp_ContactPastedGithubTokendkryFMT07el"},
                 {"client_version", "0.2.1"},
                 {"os", "linux"},
                 {"arch", "x86_64"},
                 {"console_errors", {"Error: GET https://lab:Console-Pw-7x@127.0.0.1/api failed", "TypeError: x"}}};
    const Reply reply = cmd_submit_feedback_report(payload);
    ASSERT_TRUE(reply.ok) << reply.error;
    ASSERT_EQ(reply.value["success"], true) << reply.value.dump();

    const auto reqs = requests();
    ASSERT_EQ(reqs.size(), 2u);
    const std::string diagnosis = stored(reqs[1].path.substr(1));
    for (const char* value : {"DescPastedHubToken", "Desc-Wifi-9x", "ContactPastedGithubToken", "Console-Pw-7x"})
        EXPECT_EQ(diagnosis.find(value), std::string::npos) << value << " in\n" << diagnosis;
    const Json d = Json::parse(diagnosis);
    EXPECT_EQ(d["description"], "上传失败。我用的令牌是 hf_******\nnmcli dev wifi connect LabNet password ******");
    EXPECT_EQ(d["contact"], "ops@example.com / +86 138 0013 8000 / ******");
    EXPECT_EQ(d["console_errors"], Json({"Error: GET https://lab:******@127.0.0.1/api failed", "TypeError: x"}));
}

TEST_F(ObjectStore, AnEndpointThatIsNotHttpsIsRefusedWithoutSending) {
    start();
    TempDir config;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
    ScopedEnv bucket("BORVANE_STUDIO_OSS_BUCKET", kBucket);
    ScopedEnv id("BORVANE_STUDIO_OSS_ACCESS_KEY_ID", kKeyId);
    ScopedEnv secret("BORVANE_STUDIO_OSS_ACCESS_KEY_SECRET", kSecret);
    for (const std::string& written : {"http://" + endpoint(), "ftp://" + endpoint(), std::string("https:///")}) {
        ScopedEnv ep("BORVANE_STUDIO_OSS_ENDPOINT", written);
        const Reply reply = cmd_submit_feedback_report(
            nlohmann::json::parse(R"({"description":"d","client_version":"1","os":"linux","arch":"x86_64"})"));
        ASSERT_TRUE(reply.ok);
        EXPECT_EQ(reply.value["success"], false);
        EXPECT_EQ(reply.value["error"], "上传报障数据失败: 报障存储地址 oss_endpoint 必须是 HTTPS 主机名: " + written);
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(ObjectStore, AnyKeyIsEscapedInTheAddressAndSignedAsItIs) {
    start();
    const std::string key = "k/a b+c%d#e?f&g/über.txt";
    EXPECT_EQ(put_report_object(settings(), key, "body", "text/plain; charset=utf-8"), std::nullopt);
    EXPECT_EQ(stored(key), "body");
    const auto reqs = requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "/k/a%20b%2Bc%25d%23e%3Ff%26g/%C3%BCber.txt");
    EXPECT_EQ(public_object_url(kBucket, endpoint(), key),
              "https://reports." + endpoint() + "/k/a%20b%2Bc%25d%23e%3Ff%26g/%C3%BCber.txt");
}

// Where the MAC cannot be computed (here: no provider offers it under the
// properties asked for), nothing goes out with a signature made of nothing.
TEST_F(ObjectStore, AFailedSignatureFailsTheUploadBeforeSending) {
    start();
    struct NoMacs {
        NoMacs() { EXPECT_EQ(EVP_set_default_properties(nullptr, "provider=none-such"), 1); }
        ~NoMacs() { EVP_set_default_properties(nullptr, ""); }
    };
    MaybeError result;
    {
        NoMacs no_macs;
        result = put_report_object(settings(), "k/unsigned", "body", "image/png");
    }
    EXPECT_EQ(result, "请求 OSS 上传失败 (k/unsigned): 无法计算请求签名");
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(put_report_object(settings(), "k/signed", "body", "image/png"), std::nullopt);
}

}  // namespace
}  // namespace borvane
