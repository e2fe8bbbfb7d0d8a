// Placeholder until the self-update lands.
#include "lib/commands.hpp"

namespace borvane {

// Every command here except cmd_get_app_version fails with the same text, whatever its arguments.
Reply cmd_check_app_update(const OptText&) { return Reply::failure("not implemented"); }
Reply cmd_download_and_install_update(const std::shared_ptr<EventSink>&, const std::string&, const OptText&,
                                      const OptText&) {
    return Reply::failure("not implemented");
}
Reply cmd_open_installer(const std::string&) { return Reply::failure("not implemented"); }
// The only command here that succeeds; its version, name, OS and architecture are fixed literals,
// not read from the running system.
Reply cmd_get_app_version() {
    return Reply::success(Json{{"version", "0.2.1"}, {"name", "Borvane Studio"}, {"os", "linux"}, {"arch", "x86_64"}});
}
Reply cmd_apply_update_and_restart(const OptText&) { return Reply::failure("not implemented"); }
Reply cmd_restart_app() { return Reply::failure("not implemented"); }

}  // namespace borvane
