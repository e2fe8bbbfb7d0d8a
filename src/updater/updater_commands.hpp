// The self-update commands. The body of `cmd_X` is in updater/X.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/args.hpp"
#include "core/event_sink.hpp"
#include "core/reply.hpp"

namespace borvane {

Reply cmd_check_app_update(const OptText& custom_url);
Reply cmd_download_and_install_update(const std::shared_ptr<EventSink>& events, const std::string& download_url,
                                      const OptText& filename, const OptText& signature, const OptText& version);
Reply cmd_open_installer(const std::string& file_path);
Reply cmd_get_app_version();
// A restart calls `stop_terminal` first: the terminal's program must end with
// this process, whatever signals it ignores.
Reply cmd_apply_update_and_restart(const std::function<void()>& stop_terminal, const OptText& file_path);
Reply cmd_restart_app(const std::function<void()>& stop_terminal);

}  // namespace borvane
