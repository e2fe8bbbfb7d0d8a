#include "updater/updater_commands.hpp"
#include "updater/restart_app.hpp"

namespace borvane {

// The path of the downloaded image is accepted but not needed: the installer
// has already been handed the image, and the restart starts this program.
Reply cmd_apply_update_and_restart(const std::function<void()>& stop_terminal, const OptText&) {
    restart_process(stop_terminal);
}

}  // namespace borvane
