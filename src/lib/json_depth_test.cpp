// Arguments nested without end reach the dispatcher as the page sends them:
// they are answered with the argument error, and the process lives on.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "lib/dispatch.hpp"
#include "tests/support/command_hosts.hpp"
#include "tests/support/tls_server.hpp"
#include "util/json_depth.hpp"

namespace borvane {
namespace {

using testing::PoolHost;
using testing::ScopedEnv;
using testing::TempDir;

// Parses the arguments from text as the shell does, and hands them over
// without a copy.
Reply call(CommandHost& host, const std::string& name, const std::string& args_text) {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    Invoke invoke;
    invoke.name = name;
    invoke.args = nlohmann::json::parse(args_text);
    invoke.respond = [promise](Reply r) { promise->set_value(std::move(r)); };
    dispatch_command(host, invoke);
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "no answer for " << name;
        return Reply::failure("no answer");
    }
    return future.get();
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string payload_with_env(const std::string& env) {
    return R"({"payload": {"description": "d", "client_version": "1", "os": "linux", "arch": "x86_64", )"
           R"("system_env": )" +
           env + "}}";
}

TEST(JsonDepth, DeepArgumentsAreAnsweredWithTheArgumentError) {
    // Nothing may be uploaded anywhere.
    TempDir config("depth-config");
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
    ScopedEnv bucket("BORVANE_STUDIO_OSS_BUCKET", std::nullopt);
    ScopedEnv manifest("BORVANE_STUDIO_UPDATE_MANIFEST_URL", std::nullopt);
    PoolHost host;

    const std::string deep = nested(100000);
    struct Case {
        const char* command;
        std::string args;
        const char* key;
    };
    const Case cases[] = {
        {"cmd_submit_feedback_report", R"({"payload": )" + deep + "}", "payload"},
        {"cmd_submit_feedback_report", payload_with_env(deep), "payload"},
        // The payload object is one level, so this is one too many.
        {"cmd_submit_feedback_report", payload_with_env(nested(kMaxJsonDepth)), "payload"},
        {"cmd_check_app_update", R"({"customUrl": )" + deep + "}", "customUrl"},
        {"pty_write", R"({"data": )" + deep + "}", "data"},
    };
    for (const auto& c : cases) {
        const Reply r = call(host, c.command, c.args);
        ASSERT_FALSE(r.ok) << c.command;
        EXPECT_EQ(r.error,
                  fmt::format("invalid args `{}` for command `{}`: recursion limit exceeded", c.key, c.command));
    }

    // Nesting within the limit is an ordinary record; unknown keys are never looked into.
    const Reply within = call(host, "cmd_submit_feedback_report", payload_with_env(nested(kMaxJsonDepth - 1)));
    ASSERT_TRUE(within.ok) << within.error;
    EXPECT_EQ(within.value["success"], false);
    EXPECT_EQ(within.value["error"].get<std::string>().rfind("上传报障数据失败: 报障存储未配置", 0), 0u)
        << within.value["error"];
    const Reply unknown = call(host, "cmd_check_app_update", R"({"other": )" + deep + R"(, "customUrl": " "})");
    EXPECT_TRUE(unknown.ok) << unknown.error;
}

}  // namespace
}  // namespace borvane
