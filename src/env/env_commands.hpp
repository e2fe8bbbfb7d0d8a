// The environment commands: workspace, serial ports, hardware, system,
// software, the folder opener and the look-ups of a checkpoint, a training's
// output folder and a dataset. The body of `cmd_X` is in env/X.cpp.
#pragma once

#include <string>

#include "core/args.hpp"
#include "core/reply.hpp"

namespace borvane {

Reply cmd_detect_workspace_env();
Reply cmd_scan_serial_ports();
Reply cmd_scan_serial_devices();
Reply cmd_get_hardware_status(const std::string& pi_ip, const std::string& left_port, const std::string& right_port);
Reply cmd_get_system_info();
Reply cmd_check_software_env(const OptText& workspace_dir, const OptText& lerobot_dir,
                             const OptText& configured_python);
Reply cmd_git_fetch_origin(const OptText& lerobot_dir);
Reply cmd_open_file_folder(const std::string& file_path);
// True when `path` is a saved checkpoint: a folder holding its config.json.
Reply cmd_checkpoint_exists(const std::string& path);
// [{path, repo_id}] of the checkpoints under a training's output folder, newest first.
Reply cmd_output_checkpoints(const std::string& dir);
// {exists, total_episodes} of the dataset cache's folder for `repo_id`.
Reply cmd_dataset_status(const std::string& repo_id);

}  // namespace borvane
