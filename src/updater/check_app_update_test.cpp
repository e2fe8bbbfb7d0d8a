// The update check against a real HTTPS server on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "appconfig/app_identity.hpp"
#include "updater/check_app_update.hpp"
#include "updater/update_destination.hpp"
#include "updater/updater_commands.hpp"
#include "updater/release_version.hpp"
#include "tests/support/tls_server.hpp"

namespace borvane {
namespace {

using testing::PlainListener;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TlsServer;

// Fixture in which the HTTPS server and the folder it serves are shared by the whole suite, built
// once in SetUpTestSuite. Each test instead gets its own TMPDIR, CA file, cleared manifest setting
// and config home through the members constructed for every test.
class CheckAppUpdate : public ::testing::Test {
protected:
    // The nested studio/releases folder lets a test publish under a path such as
    // studio/releases/latest.json. The request log written by the server is read back by
    // UsesTheSettingUnlessGivenANonBlankAddress.
    static void SetUpTestSuite() {
        dir_ = new TempDir("update-check");
        std::filesystem::create_directories(www() + "/studio/releases");
        server_ = new TlsServer(dir_->path() + "/certs", {"--files", www(), "--log", dir_->path() + "/requests"});
    }
    // The server is deleted before the folder, so it stops before the folder that holds its
    // certificates and served files is removed.
    static void TearDownTestSuite() {
        delete server_;
        delete dir_;
    }
    static std::string www() { return dir_->path() + "/www"; }

    // Publishes `body` under `name` and answers its address.
    static std::string publish(const std::string& name, const std::string& body) {
        // Writes straight into the served folder, so publishing a name again replaces its body;
        // AnEqualOrEmptyVersionIsNoUpdate reuses same.json this way.
        std::ofstream(www() + "/" + name) << body;
        return server_->url("/" + name);
    }

    // Goes through cmd_check_app_update, so every check first clears left update folders in TMPDIR
    // and runs with kUpdateCheckTimeoutMs. A failing check still answers ok, with its failure in
    // value["error"], which is why r.ok is expected even for a 404.
    static Json check(const OptText& custom_url) {
        Reply r = cmd_check_app_update(custom_url);
        EXPECT_TRUE(r.ok) << r.error;
        return r.value;
    }

    // The check clears what ended downloads left in the temporary folder.
    TempDir tmp_{"update-check-tmp"};
    ScopedEnv tmpdir_{"TMPDIR", tmp_.path()};
    // Members are built in declaration order, so tmp_ exists before tmpdir_ reads its path.
    // server_ already exists because SetUpTestSuite runs before any fixture is built. The CA file
    // makes the loopback server's certificate trusted.
    ScopedEnv ca_{"SSL_CERT_FILE", server_->ca_file()};
    // Unset so that only a test that sets this variable itself, as
    // UsesTheSettingUnlessGivenANonBlankAddress does, gets a manifest address from the
    // environment.
    ScopedEnv setting_{"BORVANE_STUDIO_UPDATE_MANIFEST_URL", std::nullopt};
    TempDir config_{"update-config"};
    // An empty config home means no settings file, until WithoutAnAddressTheResultCarriesTheError
    // puts a folder where the file belongs.
    ScopedEnv config_home_{"XDG_CONFIG_HOME", config_.path()};

    static inline TempDir* dir_ = nullptr;
    static inline TlsServer* server_ = nullptr;
};

TEST_F(CheckAppUpdate, AnswersTheRecordInItsKeyOrder) {
    const std::string url = publish("full.json", R"({
        "version": "v0.3.0-beta", "notes": "修复\n改进", "pub_date": "2026-12-01T08:00:00Z",
        "platforms": {"linux-x86_64": {"url": " https://h/a.AppImage ", "signature": "c2ln"}}})");
    EXPECT_EQ(check(url).dump(),
              R"({"has_update":true,"current_version":")" + std::string(app::kVersion) +
                  R"(","latest_version":"v0.3.0-beta",)"
                  R"("notes":"修复\n改进","pub_date":"2026-12-01T08:00:00Z","download_url":"https://h/a.AppImage",)"
                  R"("platform_key":"linux-x86_64","error":null,"signature":"c2ln"})");
}

// Before it looks for a release, the check clears what downloads of ended
// programs left (nobody holds their folders); a download still running, or
// one whose image waits for its installer, stays. Even a check that fails.
TEST_F(CheckAppUpdate, FirstClearsWhatEndedDownloadsLeft) {
    // A folder named the way update folders are named in TMPDIR, holding a partial image. Nothing
    // in this process created it, while running comes from create_update_folder here and must
    // survive.
    const std::string left = tmp_.path() + "/borvane-update-4000000-aaaaaa";
    std::filesystem::create_directory(left);
    std::ofstream(left + "/Borvane_Studio_0.3.0.AppImage") << "partial";
    UpdateFolder running = create_update_folder();
    ASSERT_FALSE(running.error) << *running.error;
    // The manifest is missing, so the check fails with a 404, yet the clearing has already
    // happened.
    EXPECT_NE(check(server_->url("/missing.json"))["error"], nullptr);
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(std::filesystem::exists(running.path));
}

TEST_F(CheckAppUpdate, ChoosesTheDownloadForThisPlatform) {
    struct Case {
        const char* manifest;
        Json download_url;
        const char* platform_key;
        Json signature;
    };
    // Traced: in the first case the linux-x86_64 address is blank after trimming, so it is skipped
    // and linux-amd64 wins with signature B. In the second case no candidate key exists, so
    // platform_key keeps its default and the top-level address is copied untrimmed.
    const Case cases[] = {
        // A blank entry is passed over like a missing one.
        {R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"  ","signature":"A"},
             "linux-amd64":{"url":"\thttps://h/amd.AppImage ","signature":"B"}},"url":"https://h/top"})",
         "https://h/amd.AppImage", "linux-amd64", "B"},
        // The top-level address is used as written, without a signature.
        {R"({"version":"0.3.0","platforms":{"windows-x86_64":{"url":"https://h/w.exe","signature":"W"}},
             "url":"  https://h/top.AppImage "})",
         "  https://h/top.AppImage ", "linux-x86_64", nullptr},
        {R"({"version":"0.3.0","platforms":{},"url":"https://h/top"})", "https://h/top", "linux-x86_64", nullptr},
        {R"({"version":"0.3.0","url":"   "})", nullptr, "linux-x86_64", nullptr},
        {R"({"version":"0.3.0"})", nullptr, "linux-x86_64", nullptr},
    };
    // The counter gives each manifest its own file name on the server.
    int i = 0;
    for (const auto& c : cases) {
        Json r = check(publish("platform" + std::to_string(i++) + ".json", c.manifest));
        EXPECT_EQ(r["download_url"], c.download_url) << c.manifest;
        EXPECT_EQ(r["platform_key"], c.platform_key) << c.manifest;
        EXPECT_EQ(r["signature"], c.signature) << c.manifest;
        // Every manifest carries the same version, so has_update does not depend on which download
        // was chosen.
        EXPECT_EQ(r["has_update"], true) << c.manifest;
        EXPECT_EQ(r["error"], nullptr) << c.manifest;
    }
}

// Compares release strings on their own, without the server. release_version_numbers turns a
// string into numbers, and the not-newer list shows that a part above the uint64 range makes the
// version not newer.
TEST(ReleaseVersion, ComparesAgainstTheCurrentVersion) {
    const char* newer[] = {"0.2.10",   "0.10", "2",       "V0.2.2", "v0.3.0-beta",
                           " 0.2.2\n", "+0.3", "0.2.1.1", "vvV1",   "\u00a00.2.2"};
    const char* not_newer[] = {"0.2.1.0", "0.2.1-rc1", "v0.2.1",  "0.2.x",
                               "",        "0.2",       "Vv1.0.0", "0.2.18446744073709551616",
                               "-1.0",    "0.2.1-9.9", "0..9",    "0.2.+"};
    for (const char* v : newer) EXPECT_TRUE(is_newer_release(v, "0.2.1")) << '"' << v << '"';
    for (const char* v : not_newer) EXPECT_FALSE(is_newer_release(v, "0.2.1")) << '"' << v << '"';
    // An unreadable part counts as 0, so "0.2.x" reads as 0.2.0, which is below 0.2.1.
    EXPECT_EQ(release_version_numbers("0.2.x"), (std::vector<std::uint64_t>{0, 2, 0}));
    // Empty parts are zeros, and a trailing dot adds one: "1..2." gives 1, 0, 2, 0.
    EXPECT_EQ(release_version_numbers("1..2."), (std::vector<std::uint64_t>{1, 0, 2, 0}));
    EXPECT_EQ(release_version_numbers(""), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(release_version_numbers("18446744073709551615"), (std::vector<std::uint64_t>{18446744073709551615u}));
}

// The current version with a leading v is equal, not newer. An empty version is also no update,
// and latest_version still echoes what the manifest said.
TEST_F(CheckAppUpdate, AnEqualOrEmptyVersionIsNoUpdate) {
    for (const std::string& version : {"v" + std::string(app::kVersion), std::string()}) {
        Json r = check(publish("same.json", Json{{"version", version}}.dump()));
        EXPECT_EQ(r["has_update"], false);
        EXPECT_EQ(r["latest_version"], version);
        EXPECT_EQ(r["error"], nullptr);
    }
}

// A manifest that cannot be read leaves every field at its default: has_update false, empty
// latest_version, a null address and the first candidate key. The parser's message, with its line
// and column, is appended after the fixed prefix.
TEST_F(CheckAppUpdate, AnInvalidManifestIsAnsweredInsideTheResult) {
    struct Case {
        const char* manifest;
        const char* error;
    };
    const Case cases[] = {
        {R"({"notes":"x"})", "解析更新清单失败: Failed to read JSON: missing field `version` at line 1 column 13"},
        // One broken entry spoils the manifest even when another candidate is fine.
        {R"({"version":"1","platforms":{"linux-x86_64":{"url":"https://h/a"},"linux-amd64":{"signature":"s"}}})",
         "解析更新清单失败: Failed to read JSON: missing field `url` at line 1 column 96"},
        {R"({"version":"1","notes":"a","notes":"b"})",
         "解析更新清单失败: Failed to read JSON: duplicate field `notes` at line 1 column 35"},
    };
    int i = 0;
    for (const auto& c : cases) {
        Json r = check(publish("bad" + std::to_string(i++) + ".json", c.manifest));
        EXPECT_EQ(r["error"], c.error);
        EXPECT_EQ(r["has_update"], false);
        EXPECT_EQ(r["latest_version"], "");
        EXPECT_EQ(r["download_url"], nullptr);
        EXPECT_EQ(r["platform_key"], "linux-x86_64");
    }
    // A body that is not JSON at all fails at the first character, so only the start of the error
    // is compared.
    Json garbage = check(publish("garbage.json", "<html>"));
    EXPECT_EQ(garbage["error"].get<std::string>().rfind("解析更新清单失败: Failed to read JSON: syntax error", 0), 0u)
        << garbage["error"];

    // An array manifest is read by position: the second element supplies the notes, and a platform
    // entry may be a pair of address and signature.
    Json array = check(publish("array.json", R"(["0.3.0","n",null,{"linux-x86_64":["https://h/a","sig"]},null])"));
    EXPECT_EQ(array["error"], nullptr);
    EXPECT_EQ(array["signature"], "sig");
    EXPECT_EQ(array["notes"], "n");
}

// A 404 takes the status branch of fetch_manifest: the answer had begun and its status is at least
// 400, so the address and status are reported with the check-failed prefix.
TEST_F(CheckAppUpdate, AnHttpFailureIsAnsweredInsideTheResult) {
    const std::string missing = server_->url("/studio/releases/nothing.json");
    EXPECT_EQ(check(missing).dump(),
              R"({"has_update":false,"current_version":")" + std::string(app::kVersion) +
                  R"(","latest_version":"","notes":"","pub_date":"",)"
                  R"("download_url":null,"platform_key":"linux-x86_64","error":"检查更新失败: )" +
                  missing + R"(: status code 404","signature":null})");

    // A server the certificate store does not vouch for is not trusted.
    TempDir other("update-other-ca");
    // With another CA as the only trusted one, the TLS handshake fails before any answer. The
    // error therefore takes the check-failed prefix and carries the client's certificate message.
    ScopedEnv untrusted("SSL_CERT_FILE", testing::make_test_ca(other.path()));
    Json r = check(publish("trusted-only.json", R"({"version":"9"})"));
    EXPECT_EQ(r["error"].get<std::string>().rfind("检查更新失败: ", 0), 0u) << r["error"];
    EXPECT_NE(r["error"].get<std::string>().find("certificate"), std::string::npos) << r["error"];
    EXPECT_EQ(r["has_update"], false);
}

TEST_F(CheckAppUpdate, UsesTheSettingUnlessGivenANonBlankAddress) {
    ScopedEnv setting("BORVANE_STUDIO_UPDATE_MANIFEST_URL",
                      publish("studio/releases/latest.json", R"({"version":"0.4.0"})"));
    // An address of only white space counts as none, so the setting's manifest is used.
    EXPECT_EQ(check(std::string(" \t\n"))["latest_version"], "0.4.0");
    EXPECT_EQ(check(std::nullopt)["latest_version"], "0.4.0");
    EXPECT_EQ(check(publish("custom.json", R"({"version":"0.5.0"})"))["latest_version"], "0.5.0");

    // The request names the program and its version.
    std::ifstream log(dir_->path() + "/requests");
    std::string line, last;
    while (std::getline(log, line)) last = line;
    auto request = nlohmann::json::parse(last);
    EXPECT_EQ(request["path"], "/custom.json");
    bool agent = false;
    for (const auto& h : request["headers"])
        agent |= h[0] == "User-Agent" && h[1] == "BorvaneStudio/" + std::string(app::kVersion);
    EXPECT_TRUE(agent) << last;
}

TEST_F(CheckAppUpdate, WithoutAnAddressTheResultCarriesTheError) {
    // A build with a compiled-in manifest address always has one, so this case cannot occur there.
    if (!std::string(STUDIO_UPDATE_MANIFEST_URL).empty()) GTEST_SKIP() << "built with a manifest address";
    Json r = check(std::nullopt);
    EXPECT_EQ(r["error"], "检查更新失败: 未配置更新清单地址");
    EXPECT_EQ(r["has_update"], false);

    // A folder where the settings file belongs is passed over, and said so.
    const std::string file = config_.path() + "/borvane-studio/settings.json";
    // Creating directories at the settings path leaves a folder where the file belongs, and the
    // error adds a note that it was ignored.
    std::filesystem::create_directories(file);
    EXPECT_EQ(check(std::nullopt)["error"],
              "检查更新失败: 未配置更新清单地址（设置文件 " + file + " 不是普通文件，已忽略）");
}

// Each server option of the fixture, with the start of the error it must give
// within a short time limit. The answer's status and headers count as the
// answer even when no body byte follows.
TEST_F(CheckAppUpdate, AStalledOrCutServerEndsTheCheck) {
    publish("slow.json", R"({"version":"0.3.0"})");
    struct Case {
        std::vector<std::string> options;
        long timeout_ms;  // long enough for the part of the answer that does come
        std::string error_start;
        const char* detail;
    };
    // Traced through fetch_manifest: with --stall no headers arrive, so the time-out gets the
    // check-failed prefix. With --hold-after the headers came, so a time-out is a manifest-reading
    // failure. With --truncate-after 0 the connection closes after the headers, so the transfer
    // error gets the "Failed to read JSON" wording.
    const Case cases[] = {
        {{"--stall"}, 1500, "检查更新失败: Operation timed out", "no answer"},
        {{"--hold-after", "5"}, 5000, "解析更新清单失败: Operation timed out", "a body that stops"},
        {{"--truncate-after", "0"}, 30000, "解析更新清单失败: Failed to read JSON: ", "closed after the headers"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> options{"--files", www()};
        options.insert(options.end(), c.options.begin(), c.options.end());
        TlsServer server(dir_->path() + "/certs", options);
        const Reply r = check_app_update(server.url("/slow.json"), c.timeout_ms);
        ASSERT_TRUE(r.ok) << r.error;
        const std::string error = r.value["error"].get<std::string>();
        EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << c.detail << ": " << error;
        EXPECT_EQ(r.value["has_update"], false);
    }
}

TEST_F(CheckAppUpdate, AHugeManifestIsNotReadWhole) {
    // White space may follow the manifest, so only its size makes it wrong.
    const std::string sent_log = dir_->path() + "/sent-huge";
    publish("huge.json", R"({"version":"0.3.0"})");
    // 64 MiB of padding after a valid manifest: the body limit of 4 << 20, 4194304 bytes, must
    // stop the transfer well before the end.
    TlsServer server(dir_->path() + "/certs",
                     {"--files", www(), "--pad", std::to_string(64 << 20), "--sent-log", sent_log});
    const Json r = check(server.url("/huge.json"));
    EXPECT_EQ(r["error"], "解析更新清单失败: Failed to read JSON: response body larger than 4194304 bytes");
    EXPECT_EQ(r["latest_version"], "");

    const auto lines = testing::wait_for_lines(sent_log, 1);
    ASSERT_EQ(lines.size(), 1u);
    const Json sent = Json::parse(lines[0]);
    // The server's log shows it never finished sending and sent under 32 MiB, so the client
    // stopped reading instead of downloading the whole body.
    EXPECT_EQ(sent["complete"], false) << sent;
    EXPECT_LT(sent["sent"].get<std::uint64_t>(), 32u << 20) << sent;
}

TEST_F(CheckAppUpdate, ARedirectLeadsOnlyToHttps) {
    publish("moved.json", R"({"version":"0.3.0"})");
    // A plain HTTP listener that only records whether anything connected to it.
    PlainListener plain;
    TlsServer to_plain(dir_->path() + "/certs", {"--files", www(), "--redirect", plain.url("/moved.json")});
    // A short limit keeps the refused redirect from waiting out the default time.
    const Reply refused = check_app_update(to_plain.url("/moved.json"), 3000);
    ASSERT_TRUE(refused.ok);
    const std::string error = refused.value["error"].get<std::string>();
    EXPECT_EQ(error.rfind("检查更新失败: ", 0), 0u) << error;
    EXPECT_FALSE(plain.was_connected()) << "the redirect to clear text was followed";

    // A redirect to another HTTPS address is followed, and the manifest it leads to is read.
    TlsServer to_https(dir_->path() + "/certs", {"--files", www(), "--redirect", server_->url("/moved.json")});
    EXPECT_EQ(check(to_https.url("/elsewhere.json"))["latest_version"], "0.3.0");
}

}  // namespace
}  // namespace borvane
