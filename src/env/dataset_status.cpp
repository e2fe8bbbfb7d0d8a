#include "env/detect_workspace_env.hpp"
#include "env/env_commands.hpp"
#include "util/paths.hpp"

namespace borvane {

// Asked when a recording starts: whether the id's dataset is in the cache and
// how many episodes its meta/info.json counts. The answer does not depend on
// the scan's reach (its depth, the library's folder names), only on the folder
// the recording script itself would open.
Reply cmd_dataset_status(const std::string& repo_id) {
    std::optional<std::uint32_t> episodes;
    if (!repo_id.empty()) episodes = dataset_episodes(join_path(dataset_cache_root(), repo_id));
    Json j;
    j["exists"] = episodes.has_value();
    j["total_episodes"] = episodes.value_or(0);
    return Reply::success(std::move(j));
}

}  // namespace borvane
