// Where the user's workspace is and what it holds: the folder that contains
// the algorithm repository, the interpreter to use, serial ports, trained
// checkpoints, leader-arm calibration and recorded datasets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "env/dataset_scan.hpp"
#include "core/reply.hpp"
#include "env/scan_serial_ports.hpp"

namespace borvane {

inline constexpr const char* kRepositoryFolder = "lerobot_borvane";

struct WorkspaceEnv {
    // The two folders as the file system names them: what the host itself
    // works in. The texts below are only for showing, and a name that is not
    // valid UTF-8 does not survive them.
    std::string workspace_path;
    std::string repository_path;

    std::string workspace_dir;
    std::string lerobot_dir;
    std::string python_path;
    std::vector<std::string> detected_ports;
    std::vector<std::string> checkpoints;  // descending byte order
    bool calibration_exists = false;
    std::vector<DatasetInfo> datasets;  // listing order
};

Json to_json(const WorkspaceEnv& env);

// Looks at the file system afresh on every call; never fails.
WorkspaceEnv detect_workspace(const DeviceRoots& roots = {});

// The algorithm library's dataset cache, where the recording script keeps a
// dataset under its id: HF_LEROBOT_HOME, else the home folder's
// .cache/huggingface/lerobot.
std::string dataset_cache_root();

// The interpreters a workspace offers, best first: its own virtual
// environments, the repository's, the active conda environment's, then the
// system's. Shared by the detection and the software check.
std::vector<std::string> default_interpreter_candidates(const std::string& workspace, const std::string& repository);

}  // namespace borvane
