// Workspace detection on a synthetic workspace of 100,000 files, against
// `find` reading the same depth-limited trees.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <fmt/format.h>

#include "env/detect_workspace_env.hpp"
#include "tests/support/fixture_tree.hpp"
#include "tests/support/timing.hpp"
#include "util/run_program.hpp"

using namespace borvane;
using namespace borvane::testing;

namespace {

void touch(const std::string& path) { std::fclose(std::fopen(path.c_str(), "w")); }

// Under outputs: 20 runs x 50 checkpoints, each with a checkpoint folder of
// 10 files and a training-state folder of 40 (50,000 files). Under the cache:
// 100 datasets with 250 data files each, which no walk enters, and 100
// scratch folders with 250 loose files each, which every walk reads
// (50,000 files).
std::size_t build_tree(const std::string& ws, const std::string& cache) {
    std::size_t files = 0;
    make_dirs(ws + "/lerobot_borvane");
    for (int run = 0; run < 20; ++run) {
        for (int step = 0; step < 50; ++step) {
            const std::string dir = fmt::format("{}/outputs/run_{:02}/checkpoints/{:06}", ws, run, step * 1000);
            make_dirs(dir + "/pretrained_model");
            make_dirs(dir + "/training_state");
            touch(dir + "/pretrained_model/config.json");
            for (int f = 1; f < 10; ++f) touch(fmt::format("{}/pretrained_model/weights_{}.bin", dir, f));
            for (int f = 0; f < 40; ++f) touch(fmt::format("{}/training_state/state_{}.pt", dir, f));
            files += 50;
        }
    }
    for (int d = 0; d < 100; ++d) {
        const std::string ds = fmt::format("{}/local/dataset_{:03}", cache, d);
        write_file(ds + "/meta/info.json", R"({"total_episodes":10})");
        make_dirs(ds + "/data/chunk-000");
        for (int f = 0; f < 249; ++f) touch(fmt::format("{}/data/chunk-000/episode_{:06}.parquet", ds, f));
        const std::string scratch = fmt::format("{}/scratch/notes_{:03}", cache, d);
        make_dirs(scratch);
        for (int f = 0; f < 250; ++f) touch(fmt::format("{}/note_{}.txt", scratch, f));
        files += 500;
    }
    return files;
}

}  // namespace

int main() {
    TempDir tmp("borvane-bench");
    const std::string root = canonical(tmp.path());
    const std::string ws = root + "/ws", cache = root + "/cache";
    const std::size_t files = build_tree(ws, cache);

    ScopedEnv home("HOME", root);
    ScopedEnv hf("HF_LEROBOT_HOME", cache);
    ScopedCwd in(ws);

    std::size_t checkpoints = 0, datasets = 0;
    const double detect = median_ms([&] {
        const WorkspaceEnv env = detect_workspace();
        checkpoints = env.checkpoints.size();
        datasets = env.datasets.size();
    });
    // The directories the detection has to read: outputs down to depth 5
    // without entering checkpoints, the cache down to depth 3 without
    // entering the library's folders.
    const std::string find_script = fmt::format(
        "find '{0}/outputs' -maxdepth 6 -name pretrained_model -prune -o -print >/dev/null && "
        "find '{1}' -maxdepth 4 \\( -name calibration -o -name hub -o -name videos -o -name meta -o -name data \\) "
        "-prune -o -print >/dev/null",
        ws, cache);
    const double find = median_ms([&] { run_program("sh", {"-c", find_script}); });

    fmt::print("workspace detection, {} files ({} checkpoints, {} datasets)\n", files, checkpoints, datasets);
    fmt::print("  detect_workspace  median {:8.2f} ms\n", detect);
    fmt::print("  find, same trees  median {:8.2f} ms\n", find);
    fmt::print("  ratio             {:8.2f}x\n", detect / find);
    return 0;
}
