// The update download, its signature check and the installer launch, against
// a real HTTPS server on loopback and a recording stand-in for xdg-open.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "appconfig/app_identity.hpp"
#include "updater/updater_commands.hpp"
#include "tests/support/recording_sink.hpp"
#include "tests/support/tls_server.hpp"
#include "updater/update_destination.hpp"
#include "updater/update_download.hpp"

namespace borvane {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::TlsServer;
namespace fs = std::filesystem;

// Every event of a download up to and including the closing "finished" or "error".
std::vector<Json> until_end(testing::RecordingSink& sink) {
    const bool ended = sink.wait_for(
        [&] {
            const auto events = sink.events();
            return !events.empty() && Json::parse(events.back().payload)["status"] != "downloading";
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(ended) << "the download never ended";
    std::vector<Json> out;
    for (const auto& e : sink.events()) {
        EXPECT_EQ(e.name, "update-download-progress");
        out.push_back(Json::parse(e.payload));
    }
    return out;
}

std::string shell_output(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << command;
    return out;
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Json progress(std::uint64_t done, std::uint64_t total, Json percent, const char* status, const std::string& message,
              Json file_path = nullptr) {
    return Json{{"downloaded_bytes", done}, {"total_bytes", total}, {"percent", percent},
                {"status", status},         {"message", message},   {"file_path", file_path}};
}

const Json kConnecting = progress(0, 0, 0.0, "downloading", "正在连接更新服务器...");

mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Whether a stand-in opener this process started still runs or waits to be
// reaped.
bool an_opener_is_left() {
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream in(it->path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == ::getpid() && line.substr(open + 1, close - open - 1) == "xdg-open")
            return true;
    }
    return false;
}

// Polls `done` until it holds; the limit only keeps a broken build from
// hanging the suite.
bool eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Folders the downloads left in the temporary folder.
std::vector<std::string> update_folders(const std::string& tmp) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tmp))
        if (e.path().filename().string().rfind("borvane-update-", 0) == 0) out.push_back(e.path().string());
    return out;
}

class UpdateDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        suite_ = new TempDir("update-download");
        const std::string& d = suite_->path();
        fs::create_directories(d + "/www");
        fs::create_directories(d + "/bin");

        std::mt19937 rng(7);
        image_.resize(16384 * 10 + 100);
        for (auto& c : image_) c = static_cast<char>(rng());
        std::ofstream(d + "/www/Borvane_Studio_0.3.0.AppImage", std::ios::binary) << image_;

        shell_output(fmt::format("openssl genpkey -algorithm ed25519 -out {0}/release.pem && "
                                 "openssl genpkey -algorithm ed25519 -out {0}/other.pem",
                                 d));
        public_key_ = shell_output(
            fmt::format("openssl pkey -in {}/release.pem -pubout -outform DER | tail -c 32 | base64 -w0", d));
        signature_ = sign("release.pem");

        // xdg-open stand-in: records its arguments, the record appearing whole.
        std::ofstream(d + "/bin/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$XDG_OPEN_LOG.part\"\nmv "
                                              "\"$XDG_OPEN_LOG.part\" \"$XDG_OPEN_LOG\"\n";
        fs::permissions(d + "/bin/xdg-open", fs::perms::owner_all);

        // The image goes out in pieces so that the progress is seen piece by piece.
        server_ = new TlsServer(
            d + "/certs", {"--files", d + "/www", "--chunk", "16384", "--pause", "0.02", "--log", d + "/requests"});
    }
    static void TearDownTestSuite() {
        delete server_;
        delete suite_;
    }

    // The release text of the image under `version`, signed with `key`.
    static std::string sign(const std::string& key, const std::string& version = "0.3.0") {
        return shell_output(
            fmt::format("cd {0} && printf 'borvane-studio-release\\n%s\\n%s\\n' '{2}' "
                        "\"$(sha256sum www/Borvane_Studio_0.3.0.AppImage | cut -d' ' -f1)\" > signed.txt && "
                        "openssl pkeyutl -sign -rawin -inkey {1} -in signed.txt | base64 -w0",
                        suite_->path(), key, version));
    }

    static std::string image_url() { return server_->url("/Borvane_Studio_0.3.0.AppImage?token=1"); }

    std::vector<Json> download(const std::string& url, const OptText& filename, const OptText& signature,
                               std::string* answer = nullptr, const OptText& version = std::string("0.3.0")) {
        auto sink = std::make_shared<testing::RecordingSink>();
        sinks_.push_back(sink);
        Reply r = cmd_download_and_install_update(sink, url, filename, signature, version);
        EXPECT_TRUE(r.ok) << r.error;
        if (answer) *answer = r.value.get<std::string>();
        return until_end(*sink);
    }

    // Waits for the stand-in to have been started; answers what it was given.
    std::string launched_with() {
        for (int i = 0; i < 3000 && !fs::exists(xdg_log_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return read_all(xdg_log_);
    }

    // A finished download starts the stand-in opener after its last event,
    // and the opener writes its record into this test's temporary folder:
    // the folder goes once every download's thread has let go of its sink
    // (it started its opener by then) and every opener has ended.
    void TearDown() override {
        for (const auto& sink : sinks_)
            EXPECT_TRUE(eventually([&] { return sink.use_count() == 1; })) << "a download's thread never ended";
        EXPECT_TRUE(eventually([] { return !an_opener_is_left(); })) << "the stand-in opener never ended";
    }

    std::vector<std::shared_ptr<testing::RecordingSink>> sinks_;
    TempDir tmp_{"update-tmp"};
    ScopedEnv tmpdir_{"TMPDIR", tmp_.path()};
    ScopedEnv ca_{"SSL_CERT_FILE", server_->ca_file()};
    ScopedEnv config_home_{"XDG_CONFIG_HOME", tmp_.path()};
    ScopedEnv key_{"BORVANE_STUDIO_UPDATE_PUBLIC_KEY", public_key_};
    ScopedEnv path_{"PATH", suite_->path() + "/bin:" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")};
    std::string xdg_log_ = tmp_.path() + "/xdg-open.log";
    ScopedEnv xdg_log_env_{"XDG_OPEN_LOG", xdg_log_};

    static inline TempDir* suite_ = nullptr;
    static inline TlsServer* server_ = nullptr;
    static inline std::string image_, public_key_, signature_;
};

TEST_F(UpdateDownload, SignedImageIsReportedVerifiedAndHandedToTheInstaller) {
    std::string answer;
    auto events = download(image_url(), std::nullopt, signature_, &answer);
    const std::string dest = answer;
    const std::uint64_t size = image_.size();
    // A fresh folder of our own in the temporary folder holds the image.
    const fs::path folder = fs::path(dest).parent_path();
    EXPECT_EQ(folder.parent_path(), tmp_.path());
    EXPECT_EQ(folder.filename().string().rfind("borvane-update-", 0), 0u) << dest;
    EXPECT_EQ(fs::path(dest).filename(), "Borvane_Studio_0.3.0.AppImage");
    EXPECT_EQ(mode_of(folder), 0700u);

    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().dump(), kConnecting.dump());
    // Progress rises by at least a point per event; the last piece is reported
    // although it adds well under one point.
    double last = -1.0;
    std::uint64_t last_bytes = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        const Json& e = events[i];
        const double percent = e["percent"].get<double>();
        EXPECT_GT(e["downloaded_bytes"].get<std::uint64_t>(), last_bytes);
        EXPECT_EQ(e.dump(), progress(e["downloaded_bytes"], size, percent, "downloading",
                                     fmt::format("正在下载更新包... ({:.1f}%)", percent))
                                .dump());
        EXPECT_TRUE(percent - last >= 1.0 || e["downloaded_bytes"] == size);
        last = percent;
        last_bytes = e["downloaded_bytes"];
    }
    EXPECT_EQ(events[events.size() - 2].dump(),
              progress(size, size, 100.0, "downloading", "正在下载更新包... (100.0%)").dump());
    EXPECT_EQ(events.back().dump(),
              progress(size, size, 100.0, "finished", "下载完成，正在自动唤起安装程序...", dest).dump());

    EXPECT_EQ(launched_with(), dest + "\n");
    EXPECT_EQ(read_all(dest), image_);
    EXPECT_EQ(mode_of(dest), 0755u);

    auto requests = read_all(suite_->path() + "/requests");
    EXPECT_NE(requests.find(R"(["User-Agent", "BorvaneStudio-Updater"])"), std::string::npos) << requests;

    // The verified image may be opened again, even where xdg-open is missing;
    // once changed it is refused.
    {
        ScopedEnv no_opener("PATH", tmp_.path());
        EXPECT_TRUE(cmd_open_installer(dest).ok);
    }
    // A rewrite of the same size with its modification time put back is
    // still another file's content; so is an appended one.
    struct stat before {};
    ASSERT_EQ(::stat(dest.c_str(), &before), 0);
    {
        std::fstream f(dest, std::ios::in | std::ios::out | std::ios::binary);
        f.write("tampered", 8);
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, dest.c_str(), times, 0), 0);
    ASSERT_EQ(fs::file_size(dest), size);
    Reply changed = cmd_open_installer(dest);
    EXPECT_FALSE(changed.ok);
    EXPECT_EQ(changed.error, "安装包未通过签名校验: " + dest);
    std::ofstream(dest, std::ios::app) << "tampered";
    changed = cmd_open_installer(dest);
    EXPECT_FALSE(changed.ok);
    EXPECT_EQ(changed.error, "安装包未通过签名校验: " + dest);
}

TEST_F(UpdateDownload, AnUnknownSizeGivesOneProgressEvent) {
    // Without a Content-Length (one beyond 64 bits is refused as too large).
    {
        TlsServer server(suite_->path() + "/certs", {"--files", suite_->path() + "/www", "--chunk", "16384", "--pause",
                                                     "0.02", "--no-content-length"});
        std::string dest;
        auto events = download(server.url("/Borvane_Studio_0.3.0.AppImage"), std::string("unknown-size.AppImage"),
                               signature_, &dest);
        EXPECT_EQ(fs::path(dest).filename(), "unknown-size.AppImage");
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0], kConnecting);
        EXPECT_EQ(events[1]["total_bytes"], 0);
        EXPECT_GT(events[1]["downloaded_bytes"], 0);
        EXPECT_EQ(events[1]["percent"], 0.0);
        EXPECT_EQ(events[1]["message"], "正在下载更新包... (0.0%)");
        EXPECT_EQ(events[2].dump(),
                  progress(image_.size(), 0, 100.0, "finished", "下载完成，正在自动唤起安装程序...", dest).dump());
    }
}

TEST_F(UpdateDownload, FailuresEndWithOneErrorEvent) {
    const std::uint64_t size = image_.size();
    {
        const std::string url = server_->url("/missing.AppImage");
        auto events = download(url, std::nullopt, signature_);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1], progress(0, 0, 0.0, "error", "下载连接失败: " + url + ": status code 404"));
        // No file, and no empty folder left behind.
        EXPECT_EQ(update_folders(tmp_.path()), std::vector<std::string>{});
    }
    {
        // Nothing listens on port 1 of loopback.
        auto events = download("https://127.0.0.1:1/x.AppImage", std::nullopt, signature_);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1]["status"], "error");
        EXPECT_EQ(events[1]["message"].get<std::string>().rfind("下载连接失败: ", 0), 0u) << events[1];
        EXPECT_EQ(events[1]["downloaded_bytes"], 0);
    }
    {
        // Only a bare file name is taken: nothing is written (or removed)
        // outside the temporary folder, and no request is made.
        const std::string keep = tmp_.path() + "/keep.txt";
        std::ofstream(keep) << "mine";
        ScopedEnv inner("TMPDIR", tmp_.path() + "/inner");
        fs::create_directory(tmp_.path() + "/inner");
        const auto asked_before = read_all(suite_->path() + "/requests");
        struct Case {
            std::string url;
            OptText filename;
            std::string name;
        };
        const Case cases[] = {
            {image_url(), std::string("../keep.txt"), "../keep.txt"},
            {image_url(), std::string("a/b.AppImage"), "a/b.AppImage"},
            {image_url(), std::string("/etc/x.AppImage"), "/etc/x.AppImage"},
            {image_url(), std::string(".."), ".."},
            {image_url(), std::string("."), "."},
            {server_->url("/r/.."), std::nullopt, ".."},
            {server_->url("/r/."), std::nullopt, "."},
        };
        for (const auto& c : cases) {
            auto events = download(c.url, c.filename, signature_);
            ASSERT_EQ(events.size(), 2u) << c.name;
            EXPECT_EQ(events[1], progress(0, 0, 0.0, "error",
                                          "创建临时更新文件失败: 文件名必须是不含路径的单个文件名: " + c.name));
        }
        EXPECT_EQ(read_all(keep), "mine");
        EXPECT_TRUE(fs::is_empty(tmp_.path() + "/inner"));
        EXPECT_EQ(read_all(suite_->path() + "/requests"), asked_before);
    }
    {
        // The connection drops before the announced size has arrived.
        TlsServer server(suite_->path() + "/certs",
                         {"--files", suite_->path() + "/www", "--truncate-after", "20000", "--chunk", "10000"});
        std::string dest;
        auto events =
            download(server.url("/Borvane_Studio_0.3.0.AppImage"), std::string("cut.AppImage"), signature_, &dest);
        const Json& e = events.back();
        EXPECT_EQ(e["status"], "error");
        EXPECT_EQ(e["message"].get<std::string>().rfind("读取下载流异常: ", 0), 0u) << e;
        EXPECT_EQ(e["downloaded_bytes"], 20000);
        EXPECT_EQ(e["total_bytes"], size);
        EXPECT_EQ(e["percent"], 0.0);
        EXPECT_EQ(e["file_path"], nullptr);
        // A partial file is of no use: it goes, with its folder.
        EXPECT_FALSE(fs::exists(dest));
        EXPECT_EQ(update_folders(tmp_.path()), std::vector<std::string>{});
    }
    EXPECT_FALSE(fs::exists(xdg_log_));
}

TEST_F(UpdateDownload, AnImageWithoutAGoodSignatureIsNeverLaunched) {
    struct Case {
        const char* name;
        OptText signature;
        std::optional<std::string> key;
        OptText version;
        std::string reason;
    };
    const OptText v030 = std::string("0.3.0");
    const std::string running = "v" + std::string(app::kVersion);
    const Case cases[] = {
        {"another key's signature", sign("other.pem"), public_key_, v030, "签名与更新包或版本不匹配"},
        {"no signature", std::nullopt, public_key_, v030, "更新清单没有提供签名"},
        {"blank signature", std::string(" \n"), public_key_, v030, "更新清单没有提供签名"},
        {"signature not Base64", std::string("not a signature"), public_key_, v030, "签名格式无效"},
        {"no key", signature_, std::nullopt, v030, "未配置更新签名公钥"},
        {"key of the wrong length", signature_, std::string("AAAA"), v030, "更新签名公钥格式无效"},
        // The version is part of what is signed, and must be a newer one.
        {"no version", signature_, public_key_, std::nullopt, "没有提供更新包的版本号"},
        {"blank version", signature_, public_key_, std::string(" "), "没有提供更新包的版本号"},
        {"the image offered as another version", signature_, public_key_, std::string("0.4.0"),
         "签名与更新包或版本不匹配"},
        {"an old release, signed as such", sign("release.pem", "0.0.1"), public_key_, std::string("0.0.1"),
         fmt::format("版本 0.0.1 不比当前版本 {} 新", app::kVersion)},
        {"the running release", sign("release.pem", running), public_key_, running,
         fmt::format("版本 {} 不比当前版本 {} 新", running, app::kVersion)},
        {"the image signed bare, as before", std::string(), public_key_, v030, "签名与更新包或版本不匹配"},
    };
    std::string not_run;
    for (const auto& c : cases) {
        ScopedEnv key("BORVANE_STUDIO_UPDATE_PUBLIC_KEY", c.key);
        if (!c.key && !std::string(STUDIO_UPDATE_PUBLIC_KEY).empty()) {  // a build with a key always has one
            not_run += std::string(" \"") + c.name + "\"";
            continue;
        }
        OptText signature = c.signature;
        if (signature && signature->empty())
            signature = shell_output(fmt::format("openssl pkeyutl -sign -rawin -inkey {0}/release.pem -in "
                                                 "{0}/www/Borvane_Studio_0.3.0.AppImage | base64 -w0",
                                                 suite_->path()));
        std::string dest;
        auto events = download(image_url(), std::nullopt, signature, &dest, c.version);
        const Json& e = events.back();
        EXPECT_EQ(e,
                  progress(image_.size(), image_.size(), 0.0, "error", "更新包签名校验失败，已拒绝安装: " + c.reason))
            << c.name;
        for (const auto& earlier : events) EXPECT_NE(earlier["status"], "finished") << c.name;
        // The rejected image is removed, so it cannot be run by mistake.
        EXPECT_FALSE(fs::exists(dest)) << c.name;
        EXPECT_EQ(update_folders(tmp_.path()), std::vector<std::string>{}) << c.name;
    }
    EXPECT_FALSE(fs::exists(xdg_log_));
    if (!not_run.empty()) GTEST_SKIP() << "built with a release key; not run:" << not_run;
}

// A broken download removes only its own file: the verified image of an
// earlier one stays for the installer.
TEST_F(UpdateDownload, ABrokenDownloadAfterAGoodOneLeavesTheGoodOne) {
    std::string good;
    ASSERT_EQ(download(image_url(), std::nullopt, signature_, &good).back()["status"], "finished");
    ASSERT_EQ(mode_of(good), 0755u);
    TlsServer server(suite_->path() + "/certs",
                     {"--files", suite_->path() + "/www", "--truncate-after", "20000", "--chunk", "10000"});
    std::string broken;
    auto events = download(server.url("/Borvane_Studio_0.3.0.AppImage"), std::nullopt, signature_, &broken);
    EXPECT_EQ(events.back()["status"], "error");
    EXPECT_FALSE(fs::exists(broken));
    EXPECT_EQ(cmd_open_installer(broken).error, "安装包文件不存在: " + broken);
    EXPECT_EQ(update_folders(tmp_.path()), std::vector<std::string>{fs::path(good).parent_path().string()});
    EXPECT_EQ(read_all(good), image_);
    EXPECT_TRUE(cmd_open_installer(good).ok);
}

// Everything in the temporary folder but the opener's record.
std::vector<std::string> leftovers(const std::string& tmp) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(tmp))
        if (e.path().filename() != "xdg-open.log") out.push_back(e.path().string());
    return out;
}

// Answers that would fill the temporary folder end in one error that says
// why, and leave nothing there: no file, no folder. The program's limit is
// 2 GiB; the plain download takes a smaller one, so that a test need not
// move gigabytes.
TEST_F(UpdateDownload, ADownloadThatWouldFillTheDiskStopsAndLeavesNothing) {
    const std::string www = suite_->path() + "/www";
    const std::uint64_t size = image_.size();
    const std::uint64_t ten_gib = std::uint64_t{10} << 30;
    struct Case {
        const char* name;
        std::vector<std::string> server;
        std::uint64_t limit;  // 0: through the command, with the program's limit
        std::string message;  // the whole message, or its start when it ends in '*'
        std::uint64_t total;
        std::uint64_t most_written;  // downloaded_bytes is at most this
    };
    const Case cases[] = {
        {"a body without end",
         {"--no-content-length", "--pad", std::to_string(std::uint64_t{1} << 40)},
         256 * 1024,
         "更新包过大，已停止下载: 超过上限 256.0 KB",
         0,
         256 * 1024},
        {"10 GiB announced",
         {"--header", fmt::format("Content-Length: {}", ten_gib)},
         0,
         "更新包过大，已拒绝下载: 服务器声明 10.0 GB，上限为 2.0 GB",
         ten_gib,
         0},
        {"a length beyond 64 bits",
         {"--header", "Content-Length: 99999999999999999999999"},
         0,
         "更新包过大，已拒绝下载: 服务器声明的大小超过上限 2.0 GB",
         0,
         0},
        {"one byte more announced than the limit",
         {},
         size - 1,
         fmt::format("更新包过大，已拒绝下载: 服务器声明 {:.1f} KB，上限为 {:.1f} KB", size / 1024.0,
                     (size - 1) / 1024.0),
         size,
         0},
        // The encoding, not the length, ends a chunked body: it may go on.
        {"more than announced",
         {"--chunked", "--chunk", "16384", "--header", "Content-Length: 100000"},
         0,
         "更新包大小与服务器声明不符，已停止下载: 收到的数据超过声明的 97.7 KB",
         100000,
         100000},
        {"more than announced, without end",
         {"--chunked", "--header", "Content-Length: 100000", "--pad", std::to_string(std::uint64_t{1} << 40)},
         0,
         "更新包大小与服务器声明不符，已停止下载: 收到的数据超过声明的 97.7 KB",
         100000,
         100000},
        {"broken off half-way", {"--truncate-after", "80000", "--chunk", "10000"}, 0, "读取下载流异常: *", size, 80000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options{"--files", www};
        options.insert(options.end(), c.server.begin(), c.server.end());
        TlsServer server(suite_->path() + "/certs", options);
        const std::string url = server.url("/Borvane_Studio_0.3.0.AppImage");
        std::vector<Json> events;
        if (c.limit == 0) {
            events = download(url, std::nullopt, signature_);
        } else {
            auto sink = std::make_shared<testing::RecordingSink>();
            const UpdateFolder folder = create_update_folder();
            ASSERT_FALSE(folder.error) << *folder.error;
            UpdateDownloadJob job;
            job.events = sink;
            job.url = url;
            job.folder = folder.path;
            job.destination = job.destination_text = folder.path + "/Borvane_Studio_0.3.0.AppImage";
            job.signature = signature_;
            job.version = "0.3.0";
            job.public_key = public_key_;
            run_update_download(job, c.limit);
            events = until_end(*sink);
        }
        const Json& e = events.back();
        EXPECT_EQ(e["status"], "error") << e;
        if (c.message.ends_with('*'))
            EXPECT_EQ(e["message"].get<std::string>().rfind(c.message.substr(0, c.message.size() - 1), 0), 0u) << e;
        else EXPECT_EQ(e["message"], c.message);
        EXPECT_EQ(e["total_bytes"], c.total);
        EXPECT_LE(e["downloaded_bytes"].get<std::uint64_t>(), c.most_written);
        EXPECT_EQ(e["percent"], 0.0);
        EXPECT_EQ(e["file_path"], nullptr);
        // A refused announcement ends before any byte: no progress at all.
        if (c.most_written == 0) {
            EXPECT_EQ(events.size(), 2u);
        }
        for (const auto& earlier : events) EXPECT_NE(earlier["status"], "finished");
        EXPECT_EQ(leftovers(tmp_.path()), std::vector<std::string>{});
    }
    EXPECT_FALSE(fs::exists(xdg_log_));
}

// The limit itself is allowed, with a length and without one.
TEST_F(UpdateDownload, AnImageOfExactlyTheLimitIsTaken) {
    for (bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced" : "without a length");
        std::vector<std::string> options{"--files", suite_->path() + "/www"};
        if (!announced) options.push_back("--no-content-length");
        TlsServer server(suite_->path() + "/certs", options);
        auto sink = std::make_shared<testing::RecordingSink>();
        const UpdateFolder folder = create_update_folder();
        UpdateDownloadJob job;
        job.events = sink;
        job.url = server.url("/Borvane_Studio_0.3.0.AppImage");
        job.folder = folder.path;
        job.destination = job.destination_text = folder.path + "/Borvane_Studio_0.3.0.AppImage";
        job.signature = signature_;
        job.version = "0.3.0";
        job.public_key = public_key_;
        run_update_download(job, image_.size());
        const Json e = until_end(*sink).back();
        EXPECT_EQ(e["status"], "finished") << e;
        EXPECT_EQ(read_all(job.destination), image_);
    }
}

// A full temporary folder fails the write part-way: the part written goes.
// (A file-size limit on this process fails the write the way a full tmpfs
// does, without needing one.)
TEST_F(UpdateDownload, AWriteThatFailsPartWayLeavesNothing) {
    struct FileSizeLimit {
        rlimit old{};
        void (*old_handler)(int) = nullptr;
        explicit FileSizeLimit(rlim_t bytes) {
            old_handler = std::signal(SIGXFSZ, SIG_IGN);
            EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
            const rlimit small{bytes, old.rlim_max};
            EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        ~FileSizeLimit() {
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, old_handler);
        }
    };
    std::vector<Json> events;
    {
        FileSizeLimit limit(50000);
        events = download(image_url(), std::nullopt, signature_);
    }
    const Json& e = events.back();
    EXPECT_EQ(e["status"], "error");
    EXPECT_EQ(e["message"], "写入更新文件失败: " + std::string(std::strerror(EFBIG))) << e;
    EXPECT_EQ(e["total_bytes"], image_.size());
    EXPECT_LE(e["downloaded_bytes"].get<std::uint64_t>(), 50000u);
    EXPECT_EQ(leftovers(tmp_.path()), std::vector<std::string>{});
}

// A second account on the machine shares the temporary folder: whatever it
// plants there or tries to rewrite later, only our verified bytes are opened.
TEST_F(UpdateDownload, AnotherAccountCannotPlantOrSwapTheImage) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as a second account needs root";
    auto as_nobody = [](const std::string& script) {
        return std::system(
            ("setpriv --reuid 65534 --regid 65534 --clear-groups sh -c '" + script + "' 2>/dev/null").c_str());
    };
    fs::permissions(tmp_.path(), static_cast<fs::perms>(0755));
    const std::string shared = tmp_.path() + "/shared";
    fs::create_directory(shared);
    fs::permissions(shared, static_cast<fs::perms>(01777));
    ScopedEnv tmpdir("TMPDIR", shared);
    if (as_nobody("test -w " + shared) != 0) GTEST_SKIP() << "the second account cannot reach " << shared;

    const std::string planted = shared + "/Borvane_Studio_0.3.0.AppImage";
    ASSERT_EQ(as_nobody("umask 0; : > " + planted), 0);

    std::string dest;
    auto events = download(image_url(), std::nullopt, signature_, &dest);
    ASSERT_EQ(events.back()["status"], "finished") << events.back();
    EXPECT_EQ(launched_with(), dest + "\n");

    // Their file was neither written into nor made executable.
    struct stat st {};
    ASSERT_EQ(::stat(planted.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_NE(dest, planted);

    // Ours sits in a folder they can neither read nor write.
    const std::string folder = fs::path(dest).parent_path();
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_NE(as_nobody("printf evil > " + dest), 0);
    EXPECT_NE(as_nobody("ls " + folder), 0);
    EXPECT_NE(as_nobody("mv " + folder + " " + shared + "/moved"), 0);
    EXPECT_EQ(read_all(dest), image_);
    EXPECT_TRUE(cmd_open_installer(dest).ok);

    // Their file is never handed to the opener.
    Reply r = cmd_open_installer(planted);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "安装包未通过签名校验: " + planted);
    EXPECT_EQ(mode_of(planted), 0666u);
}

// Before the first update check, what downloads of programs that were
// killed or crashed left in the temporary folder goes; nothing else does.
// A download is known to live by the lock its program holds on its folder,
// whatever process-id namespace that program runs in: the id in the name
// says nothing.
TEST(LeftUpdateFolders, OnlyUnfinishedDownloadsNobodyHoldsGo) {
    TempDir tmp("left-update-folders");
    struct Folder {
        std::string name;
        std::vector<std::pair<std::string, unsigned>> files;  // name and mode
        enum Holder { Nobody, Alive, Ended } holder;
        bool goes;
    };
    const std::string own = fmt::format("borvane-update-{}-", ::getpid());
    const std::vector<Folder> folders{
        {"borvane-update-4000000-aaaaaa", {{"Borvane_Studio_0.3.0.AppImage", 0644}}, Folder::Nobody, true},
        // This program's id, given to it again: nobody downloads there.
        {own + "bbbbbb", {}, Folder::Nobody, true},
        // A verified image waits for its installer.
        {"borvane-update-4000000-cccccc", {{"Borvane_Studio_0.3.0.AppImage", 0755}}, Folder::Nobody, false},
        // Another program's download runs, under an id that is nobody's
        // here (another namespace), or whatever id.
        {"borvane-update-4000000-dddddd", {{"Borvane_Studio_0.3.0.AppImage", 0644}}, Folder::Alive, false},
        // Its program ended: the lock went with it.
        {"borvane-update-4000000-hhhhhh", {{"Borvane_Studio_0.3.0.AppImage", 0644}}, Folder::Ended, true},
        // Not a name this program gives.
        {"borvane-update-x-eeeeee", {{"a", 0644}}, Folder::Nobody, false},
        {"other", {{"a", 0644}}, Folder::Nobody, false},
    };
    // A program holding a folder's lock: a process of its own, with its own
    // id, that takes the lock, says so and waits to be killed (or ends at
    // once).
    std::vector<pid_t> holders;
    for (const auto& f : folders) {
        const std::string path = tmp.path() + "/" + f.name;
        fs::create_directory(path);
        for (const auto& [file, mode] : f.files) {
            std::ofstream(path + "/" + file) << "partial";
            fs::permissions(path + "/" + file, static_cast<fs::perms>(mode));
        }
        if (f.holder == Folder::Nobody) continue;
        int locked[2];
        ASSERT_EQ(::pipe(locked), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
            const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            if (::write(locked[1], &ok, 1) != 1 || f.holder == Folder::Ended) ::_exit(0);
            while (true) ::pause();
        }
        ASSERT_GT(pid, 0);
        ::close(locked[1]);
        char ok = 'n';
        EXPECT_EQ(::read(locked[0], &ok, 1), 1);
        EXPECT_EQ(ok, 'y') << f.name;
        ::close(locked[0]);
        if (f.holder == Folder::Ended) ::waitpid(pid, nullptr, 0);
        else holders.push_back(pid);
    }
    // A link of that name to a folder elsewhere, and a folder holding more
    // than files: neither is emptied.
    fs::create_directory(tmp.path() + "/elsewhere");
    std::ofstream(tmp.path() + "/elsewhere/keep") << "x";
    fs::create_directory_symlink(tmp.path() + "/elsewhere", tmp.path() + "/borvane-update-4000000-ffffff");
    fs::create_directories(tmp.path() + "/borvane-update-4000000-gggggg/inner");

    remove_left_update_folders(tmp.path());
    for (const auto& f : folders) EXPECT_EQ(fs::exists(tmp.path() + "/" + f.name), !f.goes) << f.name;
    EXPECT_TRUE(fs::exists(tmp.path() + "/elsewhere/keep"));
    EXPECT_TRUE(fs::is_symlink(tmp.path() + "/borvane-update-4000000-ffffff"));
    EXPECT_TRUE(fs::exists(tmp.path() + "/borvane-update-4000000-gggggg/inner"));
    for (const pid_t pid : holders) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// A download's own folder is held from its making until the download is
// over, against the sweep of a program started meanwhile.
TEST(LeftUpdateFolders, ADownloadsFolderIsHeldWhileItLives) {
    TempDir tmp("update-folder-lock");
    ScopedEnv tmpdir("TMPDIR", tmp.path());
    UpdateFolder folder = create_update_folder();
    ASSERT_FALSE(folder.error) << *folder.error;
    ASSERT_TRUE(folder.lock && *folder.lock);
    remove_left_update_folders(tmp.path());
    EXPECT_TRUE(fs::exists(folder.path)) << "a live download's folder was swept";
    folder.lock.reset();
    remove_left_update_folders(tmp.path());
    EXPECT_FALSE(fs::exists(folder.path)) << "a download that is over left its empty folder";
}

// The signing steps of the README, run as written, give a signature the
// program accepts.
TEST_F(UpdateDownload, TheReadmeSigningStepsAreAccepted) {
    const std::string readme = read_all(std::string(TEST_SOURCE_DIR) + "/README.md");
    const auto section = readme.find("## Releases and self-update");
    ASSERT_NE(section, std::string::npos);
    const auto open = readme.find("```sh\n", section);
    ASSERT_NE(open, std::string::npos);
    const auto body = open + 6;
    const std::string steps = readme.substr(body, readme.find("```", body) - body);

    TempDir work("readme-signing");
    const std::string image_name = "Borvane_Studio_0.3.0_amd64.AppImage";
    fs::copy_file(suite_->path() + "/www/Borvane_Studio_0.3.0.AppImage", work.path() + "/" + image_name);
    std::ofstream(work.path() + "/steps.sh") << steps;
    shell_output("cd " + work.path() + " && bash -e steps.sh");
    const std::string key = read_all(work.path() + "/update_public_key.txt");
    const std::string signature = read_all(work.path() + "/signature.txt");

    ScopedEnv key_env("BORVANE_STUDIO_UPDATE_PUBLIC_KEY", key);
    TlsServer server(suite_->path() + "/certs", {"--files", work.path()});
    std::string dest;
    auto events = download(server.url("/" + image_name), std::nullopt, signature, &dest);
    EXPECT_EQ(events.back()["status"], "finished") << events.back() << "\n" << steps;
    EXPECT_EQ(launched_with(), dest + "\n");
}

TEST_F(UpdateDownload, OpenInstallerRefusesFilesItHasNotVerified) {
    const std::string missing = tmp_.path() + "/nothing.AppImage";
    Reply r = cmd_open_installer(missing);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "安装包文件不存在: " + missing);

    const std::string stranger = tmp_.path() + "/stranger.AppImage";
    std::ofstream(stranger) << "#!/bin/sh\n";
    fs::permissions(stranger, static_cast<fs::perms>(0644));
    r = cmd_open_installer(stranger);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "安装包未通过签名校验: " + stranger);
    EXPECT_EQ(fs::status(stranger).permissions() & fs::perms::mask, static_cast<fs::perms>(0644));
    EXPECT_FALSE(fs::exists(xdg_log_));
}

TEST(UpdateDestination, NamesTheFileAfterTheAddressOrTheGivenName) {
    struct Case {
        const char* url;
        OptText filename;
        const char* name;
    };
    const Case cases[] = {
        {"https://h/r/Borvane_0.3.0.AppImage", std::nullopt, "Borvane_0.3.0.AppImage"},
        {"https://h/r/app.tar.gz?x=1/y.z", std::nullopt, "app.tar.gz"},
        {"https://h/r/download?file=a.AppImage", std::nullopt, "Borvane_Studio_Update.AppImage"},
        {"https://h/r/", std::nullopt, "Borvane_Studio_Update.AppImage"},
        {"https://h/r/latest", std::nullopt, "Borvane_Studio_Update.AppImage"},
        {"https://h/r/a%20b.AppImage#frag", std::nullopt, "a%20b.AppImage#frag"},
        {"https://h/r/..", std::nullopt, ".."},
        {"https://h/r/.", std::nullopt, "."},
        {"name.bin", std::nullopt, "name.bin"},
        {"https://h/r/a.AppImage", std::string(" \t"), "a.AppImage"},
        {"https://h/r/a.AppImage", std::string(" mine "), " mine "},
        {"https://h/r/a.AppImage", std::string("plain"), "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(update_file_name(c.url, c.filename), c.name) << c.url;

    for (const char* bare : {"a.AppImage", " mine ", "..a", "a..", ".hidden", "a%2Fb"})
        EXPECT_TRUE(is_bare_file_name(bare)) << bare;
    for (std::string_view not_bare :
         std::initializer_list<std::string_view>{"", ".", "..", "../a", "a/b", "/a", "a/", std::string_view("a\0b", 3)})
        EXPECT_FALSE(is_bare_file_name(not_bare)) << not_bare;

    {
        ScopedEnv tmp("TMPDIR", std::string("/var/tmp/"));
        EXPECT_EQ(temporary_folder(), "/var/tmp/");
    }
    ScopedEnv unset("TMPDIR", std::nullopt);
    EXPECT_EQ(temporary_folder(), "/tmp");
}

}  // namespace
}  // namespace borvane
