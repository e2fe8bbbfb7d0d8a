// uv, the Python interpreter the workbench would use, and what that
// interpreter can import.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env/git_status.hpp"
#include "core/reply.hpp"

namespace borvane {

struct PythonPackage {
    std::string name;
    std::string display_name;
    bool installed = false;
    std::optional<std::string> version;
};

struct PythonEnv {
    bool uv_installed = false;
    std::string uv_version;
    std::string uv_path;
    bool python_installed = false;
    std::string python_path;
    std::string python_version;
    bool is_version_supported = false;
    bool torch_installed = false;
    std::string torch_version;
    std::string compute_device;
    bool has_cuda = false;
    bool has_mps = false;
    std::vector<PythonPackage> packages;
    bool is_ready = false;
    std::string status_message;
};

Json to_json(const PythonEnv& env);
Json serialize_packages(const std::vector<PythonPackage>& packages);

// The program the chosen interpreter runs with "-c": prints one JSON line
// {version, torch, device, cuda, mps, packages}.
extern const char* const PYTHON_PROBE_SCRIPT;

// Where uv is looked for, in order: PATH, then under `home`, then the usual
// system places.
std::vector<std::string> uv_candidates(const std::string& home);

// The interpreters to try, in order: `configured` when it names a regular
// file, the workspace defaults, then the bare "python3".
std::vector<std::string> interpreter_candidates(const std::optional<std::string>& configured,
                                                const std::string& workspace, const std::string& repository);

// Whether a version text names Python 3.10 to 3.13.
bool is_supported_python(std::string_view version);

// Fills the interpreter fields from the probe's standard output (already
// known to be one JSON value).
void read_probe_answer(const nlohmann::json& answer, PythonEnv& env);

// Runs the first uv candidate that answers its version, then the first
// interpreter candidate that is a regular file with the probe. A program that
// runs past `limit` is ended with everything it started: a uv that hangs
// counts as no uv, an interpreter that hangs as a broken one. Never fails.
PythonEnv check_python_env(const std::vector<std::string>& uv, const std::vector<std::string>& interpreters,
                           std::chrono::milliseconds limit = kCheckProgramLimit);

}  // namespace borvane
