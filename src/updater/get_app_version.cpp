/*
 * Answers the program's version and product name from app identity constants, with a fixed
 * operating system and architecture.
 */
#include "appconfig/app_identity.hpp"
#include "updater/updater_commands.hpp"

namespace borvane {

Reply cmd_get_app_version() {
    return Reply::success(Json{{"version", std::string(app::kVersion)},
                               {"name", std::string(app::kProductName)},
                               {"os", "linux"},
                               {"arch", "x86_64"}});
}

}  // namespace borvane
