// Checks through the real worker lanes: interpreters that hang hold up
// neither the quick commands nor more workers than they need.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/dispatch.hpp"
#include "tests/support/command_hosts.hpp"
#include "tests/support/fixture_tree.hpp"
#include "util/task_pool.hpp"

namespace borvane {
namespace {

using namespace testing;

// Answers as they arrive, by name.
class Answers {
public:
    void dispatch(CommandHost& host, const std::string& name, const nlohmann::json& args) {
        Invoke invoke{name, args, false, [this, name](Reply r) {
                          std::lock_guard<std::mutex> g(lock_);
                          got_.push_back({name, std::move(r)});
                      }};
        dispatch_command(host, invoke);
    }
    int count(const std::string& name) {
        std::lock_guard<std::mutex> g(lock_);
        int n = 0;
        for (const auto& [got_name, reply] : got_) n += got_name == name;
        return n;
    }
    std::vector<Reply> replies(const std::string& name) {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<Reply> out;
        for (const auto& [got_name, reply] : got_) {
            if (got_name == name) out.push_back(reply);
        }
        return out;
    }

private:
    std::mutex lock_;
    std::vector<std::pair<std::string, Reply>> got_;
};

class CheckLanes : public ::testing::Test {
protected:
    TempDir tmp_;
    const std::string root_ = canonical(tmp_.path());
    ScopedEnv home_{"HOME", root_ + "/home"};
    ScopedEnv cache_{"HF_LEROBOT_HOME", root_ + "/cache"};
    std::optional<ScopedCwd> cwd_;

    CheckLanes() {
        make_dirs(root_ + "/home");
        make_dirs(root_ + "/ws");
        cwd_.emplace(root_ + "/ws");
    }
    ~CheckLanes() override {
        // Whatever still hangs ends now, so no worker outlives the test.
        write_file(root_ + "/release");
    }
    // An interpreter that notes each start and hangs until the test releases
    // it (or its folder is gone).
    std::string hanging_interpreter(const std::string& name) {
        const std::string path = root_ + "/" + name;
        write_script(path, "echo " + name + " >> " + root_ +
                               "/starts\n"
                               "while [ -d " +
                               root_ + " ] && [ ! -e " + root_ + "/release ]; do sleep 0.05; done\nexit 1");
        return path;
    }
    int starts() {
        std::ifstream in(root_ + "/starts");
        std::string line;
        int n = 0;
        while (std::getline(in, line)) ++n;
        return n;
    }
};

TEST_F(CheckLanes, HungChecksDoNotHoldUpTheQuickCommands) {
    PoolHost host;
    Answers answers;
    // More checks than any lane has workers, each with an interpreter of its
    // own so that none shares another's run.
    const int checks = 2 * static_cast<int>(std::max(4u, std::thread::hardware_concurrency())) + 2;
    for (int i = 0; i < checks; ++i) {
        answers.dispatch(host, "cmd_check_software_env",
                         {{"configuredPython", hanging_interpreter("python-" + std::to_string(i))}});
    }
    ASSERT_TRUE(wait_until([&] { return starts() >= 4; }));

    answers.dispatch(host, "cmd_scan_serial_ports", nlohmann::json::object());
    answers.dispatch(host, "cmd_detect_workspace_env", nlohmann::json::object());
    EXPECT_TRUE(wait_until([&] { return answers.count("cmd_scan_serial_ports") == 1; }));
    EXPECT_TRUE(wait_until([&] { return answers.count("cmd_detect_workspace_env") == 1; }));
    EXPECT_EQ(answers.count("cmd_check_software_env"), 0);

    write_file(root_ + "/release");
    EXPECT_TRUE(wait_until([&] { return answers.count("cmd_check_software_env") == checks; }, 120));
}

TEST_F(CheckLanes, ABurstOfOneCheckSharesRunsAndEveryInvokeIsAnswered) {
    PoolHost host;
    Answers answers;
    const std::string python = hanging_interpreter("python");
    const int burst = 20;
    for (int i = 0; i < burst; ++i) answers.dispatch(host, "cmd_check_software_env", {{"configuredPython", python}});
    ASSERT_TRUE(wait_until([&] { return starts() >= 1; }));
    write_file(root_ + "/release");
    ASSERT_TRUE(wait_until([&] { return answers.count("cmd_check_software_env") == burst; }, 120));
    // The run that was going, and one more for all that came while it went.
    EXPECT_EQ(starts(), 2);
    for (const Reply& r : answers.replies("cmd_check_software_env")) {
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.value["python"]["python_path"], python);
        EXPECT_EQ(r.value["python"]["compute_device"], "未知");
    }
}

}  // namespace
}  // namespace borvane
