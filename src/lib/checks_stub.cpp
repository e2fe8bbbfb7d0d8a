// Placeholder until the environment and hardware checks land.
#include "lib/commands.hpp"

namespace borvane {

// Each body here ignores its arguments and answers Reply::failure with the same text, so a
// dispatched invoke of any of these six commands gets an error reply and never a value.
Reply cmd_detect_workspace_env() { return Reply::failure("not implemented"); }
Reply cmd_scan_serial_ports() { return Reply::failure("not implemented"); }
Reply cmd_get_hardware_status(const std::string&, const std::string&, const std::string&) {
    return Reply::failure("not implemented");
}
Reply cmd_get_system_info() { return Reply::failure("not implemented"); }
Reply cmd_check_software_env(const OptText&, const OptText&, const OptText&) { return Reply::failure("not implemented"); }
Reply cmd_git_fetch_origin(const OptText&) { return Reply::failure("not implemented"); }

}  // namespace borvane
