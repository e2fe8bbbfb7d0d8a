#include "env/env_commands.hpp"
#include "util/paths.hpp"

namespace borvane {

// Asked before an autonomous run: a checkpoint deleted after it was chosen is
// reported on the page instead of being handed to the script.
Reply cmd_checkpoint_exists(const std::string& path) { return Reply::success(!path.empty() && path_exists(path)); }

}  // namespace borvane
