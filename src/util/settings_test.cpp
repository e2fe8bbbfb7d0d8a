// The settings file is outside input: whatever stands at its name, reading a
// setting answers at once, and only a sane regular file is used.
#include "util/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "tests/support/tls_server.hpp"

namespace borvane {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

// One lookup's value, together with the file problem that read_setting reported for it.
struct Lookup {
    std::optional<std::string> value;
    std::string problem;
};

// Reads on a thread of its own, so that a read that blocks fails the test
// instead of hanging it; a reader waiting for a FIFO's writer is then released.
Lookup lookup(const char* key, const std::string& file) {
    // The detached thread holds its own reference to the promise, so what it sets never belongs to
    // this stack frame.
    auto result = std::make_shared<std::promise<Lookup>>();
    auto future = result->get_future();
    std::thread([result, key] {
        Lookup l;
        l.value = read_setting(key, &l.problem);
        result->set_value(std::move(l));
    }).detach();
    // A read that has not answered within 20 seconds counts as blocked.
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "reading the settings blocked on " << file;
        // Opening a FIFO for writing gives a blocked reader its writer, so future.get() below can
        // return. On a regular file the open changes nothing, and on a folder or an absent name it
        // fails.
        const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    return future.get();
}

class Settings : public ::testing::Test {
protected:
    // Only the folder is made here; each case itself creates whatever stands at settings.json.
    void SetUp() override { fs::create_directories(config_.path() + "/borvane-studio"); }

    std::string file() const { return config_.path() + "/borvane-studio/settings.json"; }

    // Members are built in order: the temporary folder first, then XDG_CONFIG_HOME pointed at it,
    // then the bucket variable given no value, so that the lookup sees the file's value.
    TempDir config_{"settings-config"};
    ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.path()};
    ScopedEnv bucket_{"BORVANE_STUDIO_OSS_BUCKET", std::nullopt};
};

TEST_F(Settings, OnlyASaneRegularFileIsRead) {
    const std::string good = R"({"oss_bucket": "b"})";
    const std::string not_regular = "设置文件 " + file() + " 不是普通文件，已忽略";
    const std::string too_large = "设置文件 " + file() + " 大于 1 MiB，已忽略";
    const std::string not_json = "设置文件 " + file() + " 不是有效的 JSON 对象，已忽略";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::optional<std::string> value;
        std::string problem;
    };
    // The huge case writes 2 MiB of spaces after valid JSON, twice kMaxSettingsFileBytes, so only
    // the size check can reject it.
    const Case cases[] = {
        {"absent", [] {}, std::nullopt, ""},
        {"regular", [&] { std::ofstream(file()) << good; }, "b", ""},
        {"link to a regular file",
         [&] {
             std::ofstream(config_.path() + "/real.json") << good;
             // This passes as regular because open follows the link and fstat looks at the target.
             fs::create_symlink(config_.path() + "/real.json", file());
         },
         "b", ""},
        {"folder", [&] { fs::create_directory(file()); }, std::nullopt, not_regular},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, std::nullopt, not_regular},
        // Valid JSON, but far more of it than settings ever take.
        {"huge", [&] { std::ofstream(file()) << good << std::string((2u << 20), ' '); }, std::nullopt, too_large},
        {"nested too deep",
         [&] {
             // The expectations show that 200 nested arrays exceed the depth check while 100 do
             // not. Both files stay far below the size limit.
             std::ofstream(file()) << R"({"oss_bucket": "b", "x": )" << std::string(200, '[') << std::string(200, ']')
                                   << "}";
         },
         std::nullopt, not_json},
        {"nested within the limit",
         [&] {
             std::ofstream(file()) << R"({"oss_bucket": "b", "x": )" << std::string(100, '[') << std::string(100, ']')
                                   << "}";
         },
         "b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all clears what the previous case left (file, link or folder) and does nothing
        // when the name is absent.
        fs::remove_all(file());
        c.make();
        const Lookup l = lookup("oss_bucket", file());
        EXPECT_EQ(l.value, c.value);
        EXPECT_EQ(l.problem, c.problem);
    }
    // Without a problem the message comes back unchanged; with one, the problem is appended inside
    // full-width brackets.
    EXPECT_EQ(with_settings_problem("缺少设置", ""), "缺少设置");
    EXPECT_EQ(with_settings_problem("缺少设置", not_regular), "缺少设置（" + not_regular + "）");
}

// With XDG_CONFIG_HOME and HOME unset, only USERPROFILE leads to the .config folder that holds the
// file.
TEST(SettingsHome, WithoutHomeTheProgramsHomeRuleFindsTheFile) {
    TempDir profile("settings-profile");
    fs::create_directories(profile.path() + "/.config/borvane-studio");
    std::ofstream(profile.path() + "/.config/borvane-studio/settings.json") << R"({"oss_bucket": "profile"})";
    ScopedEnv bucket("BORVANE_STUDIO_OSS_BUCKET", std::nullopt);
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv user_profile("USERPROFILE", profile.path());
    EXPECT_EQ(read_setting("oss_bucket"), "profile");
}

TEST(SettingsHome, AnEmptyHomeNeverMeansTheStartFolder) {
    // A settings file in the folder the program was started from could name
    // another update server and key: it is never read.
    TempDir start("settings-start");
    fs::create_directories(start.path() + "/.config/borvane-studio");
    std::ofstream(start.path() + "/.config/borvane-studio/settings.json") << R"({"oss_bucket": "planted"})";
    const auto before = fs::current_path();
    // From inside the planted folder, a relative .config path would resolve to the planted file,
    // which is the case to rule out.
    fs::current_path(start.path());
    ScopedEnv bucket("BORVANE_STUDIO_OSS_BUCKET", std::nullopt);
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", "");
    ScopedEnv user_profile("USERPROFILE", std::nullopt);
    const auto value = read_setting("oss_bucket");
    // Restored right after the read, so later tests run in the original folder.
    fs::current_path(before);
    // Only the planted value is ruled out; any other answer passes.
    EXPECT_NE(value, "planted");
}

}  // namespace
}  // namespace borvane
