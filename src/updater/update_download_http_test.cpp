// How the update download meets servers that stall, cut the answer short or
// redirect to clear text, and how its settings are read off the main thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "updater/updater_commands.hpp"
#include "tests/support/tls_server.hpp"
#include "updater/update_download.hpp"

namespace borvane {
namespace {

using testing::PlainListener;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TlsServer;
namespace fs = std::filesystem;

class Events : public EventSink {
public:
    void emit(std::string_view, std::string payload) override {
        std::lock_guard<std::mutex> g(lock_);
        events_.push_back(Json::parse(payload));
        changed_.notify_all();
    }
    // The closing "finished" or "error" event.
    Json last() {
        std::unique_lock<std::mutex> g(lock_);
        const bool ended = changed_.wait_for(
            g, std::chrono::seconds(60), [&] { return !events_.empty() && events_.back()["status"] != "downloading"; });
        EXPECT_TRUE(ended) << "the download never ended";
        return ended ? events_.back() : Json();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Json> events_;
};

class UpdateDownloadHttp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        suite_ = new TempDir("update-download-http");
        fs::create_directories(suite_->path() + "/www");
        std::ofstream(suite_->path() + "/www/image.AppImage") << std::string(kSize, 'x');
    }
    static void TearDownTestSuite() { delete suite_; }

    static std::unique_ptr<TlsServer> serve(const std::vector<std::string>& options) {
        std::vector<std::string> all{"--files", suite_->path() + "/www"};
        all.insert(all.end(), options.begin(), options.end());
        return std::make_unique<TlsServer>(suite_->path() + "/certs", all);
    }

    // Runs one download with a short stall limit (still long enough for a
    // loaded machine between the pieces a server does send), or the least
    // speed given, and answers its last event.
    Json download(const std::string& url, UpdateDownloadJob::LeastSpeed least = {1, 2}) {
        auto events = std::make_shared<Events>();
        UpdateDownloadJob job;
        job.events = events;
        job.url = url;
        // Images are created exclusively: each download gets a name of its own.
        job.destination = tmp_.path() + "/image-" + std::to_string(++downloads_) + ".AppImage";
        job.destination_text = job.destination;
        job.least_speed = least;
        std::thread([job] { run_update_download(job, kUpdateImageLimit); }).detach();
        return events->last();
    }

    int downloads_ = 0;
    static constexpr std::size_t kSize = 200000;
    static inline TempDir* suite_ = nullptr;
    TempDir tmp_{"update-download-http-tmp"};
    std::unique_ptr<ScopedEnv> ca_ =
        std::make_unique<ScopedEnv>("SSL_CERT_FILE", testing::make_test_ca(suite_->path() + "/certs"));
};

TEST_F(UpdateDownloadHttp, AStalledOrCutServerEndsTheDownloadWithItsError) {
    struct Case {
        std::vector<std::string> options;
        std::string message_start;
        std::uint64_t downloaded, total;
    };
    const Case cases[] = {
        // No answer at all: the connection failed.
        {{"--stall"}, "下载连接失败: Operation too slow", 0, 0},
        // An answer whose body stops: too slow, with the size announced.
        {{"--hold-after", "20000"}, "下载速度过慢，已停止下载: 连续 2 秒低于 1.0 B/s\n", 20000, kSize},
        // An answer that ends before its first body byte is still an answer.
        {{"--truncate-after", "0"}, "读取下载流异常: ", 0, kSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options[0]);
        auto server = serve(c.options);
        const Json e = download(server->url("/image.AppImage"));
        EXPECT_EQ(e["status"], "error");
        EXPECT_EQ(e["message"].get<std::string>().rfind(c.message_start, 0), 0u) << e;
        EXPECT_EQ(e["downloaded_bytes"], c.downloaded) << e;
        EXPECT_EQ(e["total_bytes"], c.total) << e;
    }
}

// The least speed a download the program starts holds a server to: 1 KiB a
// second over a minute. A test cannot wait that minute, so the time is
// checked as a number here, and the tests below shorten it.
TEST(UpdateDownloadLeastSpeed, IsOneKibibyteASecondOverAMinute) {
    const UpdateDownloadJob job;
    EXPECT_EQ(job.least_speed.bytes_per_s, 1024);
    EXPECT_EQ(job.least_speed.seconds, 60);
}

TEST_F(UpdateDownloadHttp, AServerThatTricklesEndsTooSlowInBothLanguagesAndLeavesNoFile) {
    // Two bytes a second, far under the least speed of 1 KiB/s: the
    // program's own speed, over 2 s instead of its minute.
    auto server = serve({"--chunk", "2", "--pause", "1"});
    UpdateDownloadJob::LeastSpeed least;
    least.seconds = 2;
    const Json e = download(server->url("/image.AppImage"), least);
    EXPECT_EQ(e["status"], "error");
    EXPECT_EQ(e["message"], "下载速度过慢，已停止下载: 连续 2 秒低于 1.0 KB/s\n"
                            "The download was too slow and was stopped: under 1.0 KB/s for 2 s")
        << e;
    EXPECT_EQ(e["total_bytes"], kSize);
    EXPECT_LT(e["downloaded_bytes"].get<std::uint64_t>(), 1024u) << e;
    EXPECT_FALSE(fs::exists(tmp_.path() + "/image-1.AppImage"));
}

TEST_F(UpdateDownloadHttp, ARedirectLeadsOnlyToHttps) {
    PlainListener plain;
    auto to_plain = serve({"--redirect", plain.url("/image.AppImage")});
    const Json e = download(to_plain->url("/image.AppImage"));
    EXPECT_EQ(e["message"].get<std::string>().rfind("下载连接失败: ", 0), 0u) << e;
    EXPECT_FALSE(plain.was_connected()) << "the redirect to clear text was followed";
    EXPECT_FALSE(fs::exists(tmp_.path() + "/image-1.AppImage"));
}

TEST_F(UpdateDownloadHttp, TheCommandDoesNotReadTheSettingsOnTheMainThread) {
    // A FIFO as the settings file would hold a reader until someone writes.
    ScopedEnv key("BORVANE_STUDIO_UPDATE_PUBLIC_KEY", std::nullopt);
    ScopedEnv xdg("XDG_CONFIG_HOME", tmp_.path());
    ScopedEnv tmpdir("TMPDIR", tmp_.path());
    fs::create_directories(tmp_.path() + "/borvane-studio");
    const std::string fifo = tmp_.path() + "/borvane-studio/settings.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto server = serve({});

    auto events = std::make_shared<Events>();
    auto answered = std::async(std::launch::async, [&] {
        return cmd_download_and_install_update(events, server->url("/image.AppImage"), std::nullopt, std::nullopt,
                                               std::string("9.0.0"));
    });
    if (answered.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the command waited on the settings file";
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    const std::string path = answered.get().value.get<std::string>();
    EXPECT_EQ(path.rfind(tmp_.path() + "/borvane-update-", 0), 0u) << path;
    EXPECT_TRUE(path.ends_with("/image.AppImage")) << path;

    // Without a key the image is refused, and the answer says why the file was not read.
    const Json e = events->last();
    EXPECT_EQ(e["status"], "error");
    EXPECT_NE(e["message"].get<std::string>().find("（设置文件 " + fifo + " 不是普通文件，已忽略）"), std::string::npos)
        << e;
}

}  // namespace
}  // namespace borvane
