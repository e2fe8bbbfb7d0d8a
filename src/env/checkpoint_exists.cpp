#include "env/env_commands.hpp"
#include "util/paths.hpp"

namespace borvane {

// Asked before an autonomous run: a checkpoint deleted after it was chosen, or
// one whose saving has not finished (its config.json is written last of the
// files the policy loads from), is reported on the page instead of being handed
// to the script. The same rule as the checkpoint scan's.
Reply cmd_checkpoint_exists(const std::string& path) {
    return Reply::success(!path.empty() && is_regular_file(join_path(path, "config.json")));
}

}  // namespace borvane
