// The bodies of the nineteen host commands. Arguments arrive decoded by
// dispatch_command; each body answers a JSON value or an error text and
// never sees the window system.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app_state.hpp"
#include "core/event_sink.hpp"
#include "core/reply.hpp"

namespace borvane {

using OptText = std::optional<std::string>;

// Terminal session (src/pty).
Reply pty_spawn(const std::shared_ptr<EventSink>& events, AppState& state,
                const std::string& command, const std::vector<std::string>& args,
                const OptText& cwd, std::uint16_t rows, std::uint16_t cols);
Reply pty_write(AppState& state, const std::string& data);
Reply pty_resize(AppState& state, std::uint16_t rows, std::uint16_t cols);
Reply pty_kill(AppState& state);
Reply pty_is_running(AppState& state);

// Environment, hardware and workspace (src/lib).
Reply cmd_detect_workspace_env();
Reply cmd_scan_serial_ports();
Reply cmd_get_hardware_status(const std::string& pi_ip, const std::string& left_port,
                              const std::string& right_port);
Reply cmd_get_system_info();
Reply cmd_check_software_env(const OptText& workspace_dir, const OptText& lerobot_dir,
                             const OptText& configured_python);
Reply cmd_git_fetch_origin(const OptText& lerobot_dir);

// Self-update (src/lib, src/updater).
Reply cmd_check_app_update(const OptText& custom_url);
Reply cmd_download_and_install_update(const std::shared_ptr<EventSink>& events, const std::string& download_url,
                                      const OptText& filename, const OptText& signature, const OptText& version);
Reply cmd_open_installer(const std::string& file_path);
Reply cmd_get_app_version();
Reply cmd_apply_update_and_restart(AppState& state, const OptText& file_path);
Reply cmd_restart_app(AppState& state);

// Issue reports (src/lib, src/feedback). `payload` is the raw JSON value of
// the `payload` argument; the body decodes it and answers the argument error
// text itself when it does not fit.
Reply cmd_submit_feedback_report(const nlohmann::json& payload);

// Opens the folder that holds a path (src/lib).
Reply cmd_open_file_folder(const std::string& file_path);

}  // namespace borvane
