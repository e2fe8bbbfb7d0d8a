#include <algorithm>

#include "env/checkpoint_scan.hpp"
#include "env/env_commands.hpp"
#include "util/paths.hpp"

namespace borvane {

namespace {

// The dataset a checkpoint was trained on, as the training wrote it beside the
// weights (train_config.json, `dataset.repo_id`); nothing when it did not.
Json trained_on(const std::string& checkpoint) {
    const std::string file = join_path(checkpoint, "train_config.json");
    if (!is_regular_file(file)) return nullptr;
    const std::optional<std::string> text = read_file(file);
    if (!text) return nullptr;
    const Json doc = Json::parse(*text, nullptr, false);
    if (!doc.is_object()) return nullptr;
    const auto dataset = doc.find("dataset");
    if (dataset == doc.end() || !dataset->is_object()) return nullptr;
    const auto id = dataset->find("repo_id");
    if (id == dataset->end() || !id->is_string()) return nullptr;
    return *id;
}

}  // namespace

// The checkpoints one training output folder holds, newest first (the order of
// the workspace's list), each with the dataset it was trained on. Asked when a
// training ends and before one starts over a folder, wherever the folder lies.
Reply cmd_output_checkpoints(const std::string& dir) {
    std::vector<std::string> found;
    if (is_directory(dir)) scan_checkpoints(dir, 0, found);
    std::stable_sort(found.begin(), found.end());
    std::reverse(found.begin(), found.end());
    Json out = Json::array();
    for (const auto& path : found) {
        Json j;
        j["path"] = path;
        j["repo_id"] = trained_on(path);
        out.push_back(std::move(j));
    }
    return Reply::success(std::move(out));
}

}  // namespace borvane
