// How long the quick commands take to answer while software checks hang on
// their interpreters, against the same commands on idle workers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "lib/dispatch.hpp"
#include "tests/support/command_hosts.hpp"
#include "tests/support/fixture_tree.hpp"
#include "tests/support/timing.hpp"
#include "util/paths.hpp"
#include "util/task_pool.hpp"

using namespace borvane;
using namespace borvane::testing;

namespace {

// Milliseconds from dispatch to answer of one invoke; -1 when none came in 60 s.
double answer_ms(CommandHost& host, const std::string& name) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    Invoke invoke{name, nlohmann::json::object(), false, [done](Reply) { done->set_value(); }};
    const auto start = std::chrono::steady_clock::now();
    dispatch_command(host, invoke);
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median_answer_ms(CommandHost& host, int rounds = 15) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const double scan = answer_ms(host, "cmd_scan_serial_ports");
        const double detect = answer_ms(host, "cmd_detect_workspace_env");
        if (scan < 0 || detect < 0) return -1;
        times.push_back(scan + detect);
    }
    return testing::median(std::move(times));
}

}  // namespace

int main() {
    TempDir tmp("borvane-bench");
    const std::string root = canonical(tmp.path());
    make_dirs(root + "/ws");
    ScopedEnv home("HOME", root);
    ScopedEnv hf("HF_LEROBOT_HOME", root + "/cache");
    ScopedCwd in(root + "/ws");
    PoolHost host;

    const double idle = median_answer_ms(host);

    // Twice as many hung checks as any lane has workers, each with an
    // interpreter of its own.
    const int hung = 2 * static_cast<int>(std::max(4u, std::thread::hardware_concurrency()));
    std::atomic<int> answered{0};
    for (int i = 0; i < hung; ++i) {
        const std::string python = fmt::format("{}/python-{}", root, i);
        write_script(python, fmt::format("echo >> {0}/starts\n"
                                         "while [ -d {0} ] && [ ! -e {0}/release ]; do sleep 0.05; done\nexit 1",
                                         root));
        Invoke invoke{"cmd_check_software_env", {{"configuredPython", python}}, false, [&](Reply) { ++answered; }};
        dispatch_command(host, invoke);
    }
    // Every worker of the slow lane is taken once that many interpreters run.
    const int slow_workers = static_cast<int>(std::max(4u, std::thread::hardware_concurrency()));
    wait_until([&] { return static_cast<int>(read_file(root + "/starts").value_or("").size()) >= slow_workers; }, 120);
    const double loaded = median_answer_ms(host);
    write_file(root + "/release");
    wait_until([&] { return answered.load() == hung; }, 120);

    fmt::print("serial scan + workspace detection, answered through the worker lanes\n");
    fmt::print("  idle workers            median {:8.2f} ms\n", idle);
    if (loaded < 0) {
        fmt::print("  {} hung checks          no answer within 60 s\n", hung);
    } else {
        fmt::print("  {:2} hung checks in flight median {:8.2f} ms\n", hung, loaded);
        fmt::print("  ratio                          {:8.2f}x\n", loaded / idle);
    }
    return 0;
}
