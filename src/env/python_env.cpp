/*
 * Detects uv and a Python interpreter and reports what that interpreter can import.
 * check_python_env runs each uv candidate with --version and keeps the first that succeeds. It
 * then takes the first interpreter candidate that is a regular file and runs the probe script with
 * it. The parsed JSON goes to read_probe_answer, which fills the interpreter fields and works out
 * readiness and the status message. When no interpreter is found, or its answer does not parse,
 * no_interpreter_answer resets those fields, and to_json turns the result into the reply object.
 */
#include "env/python_env.hpp"

#include <fmt/format.h>

#include "env/detect_workspace_env.hpp"
#include "util/paths.hpp"
#include "util/run_program.hpp"
#include "util/text.hpp"

namespace borvane {

namespace {

// Gives the value only when the key is present and holds a string; a null or number there yields
// the fallback, so {"torch": null} reads as "".
std::string string_or(const nlohmann::json& obj, const char* key, std::string fallback) {
    const auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

// An absent, non-boolean or false value all read as false, so {"cuda": 1} counts as no CUDA.
bool bool_or_false(const nlohmann::json& obj, const char* key) {
    const auto it = obj.find(key);
    return it != obj.end() && it->is_boolean() && it->get<bool>();
}

// Resets only the interpreter-derived fields; the uv fields, python_installed and python_path keep
// what was found, so a broken interpreter is still reported by its path.
void no_interpreter_answer(PythonEnv& env, const char* device, const char* message) {
    env.python_version.clear();
    env.torch_version.clear();
    env.is_version_supported = false;
    env.torch_installed = false;
    env.compute_device = device;
    env.has_cuda = false;
    env.has_mps = false;
    env.packages.clear();
    env.is_ready = false;
    env.status_message = message;
}

}  // namespace

// A package without a version is written with "version": null rather than leaving the key out.
Json serialize_packages(const std::vector<PythonPackage>& packages) {
    Json list = Json::array();
    for (const auto& p : packages) {
        Json j;
        j["name"] = p.name;
        j["display_name"] = p.display_name;
        j["installed"] = p.installed;
        j["version"] = p.version ? Json(*p.version) : Json(nullptr);
        list.push_back(std::move(j));
    }
    return list;
}

Json to_json(const PythonEnv& env) {
    Json j;
    j["uv_installed"] = env.uv_installed;
    j["uv_version"] = env.uv_version;
    j["uv_path"] = env.uv_path;
    j["python_installed"] = env.python_installed;
    j["python_path"] = env.python_path;
    j["python_version"] = env.python_version;
    j["is_version_supported"] = env.is_version_supported;
    j["torch_installed"] = env.torch_installed;
    j["torch_version"] = env.torch_version;
    j["compute_device"] = env.compute_device;
    j["has_cuda"] = env.has_cuda;
    j["has_mps"] = env.has_mps;
    j["packages"] = serialize_packages(env.packages);
    j["is_ready"] = env.is_ready;
    j["status_message"] = env.status_message;
    return j;
}

// The first candidate is a bare name, and the rest are fixed paths.
std::vector<std::string> uv_candidates(const std::string& home) {
    return {"uv", join_path(home, ".local/bin/uv"), join_path(home, ".cargo/bin/uv"), "/usr/local/bin/uv",
            "/opt/homebrew/bin/uv"};
}

std::vector<std::string> interpreter_candidates(const std::optional<std::string>& configured,
                                                const std::string& workspace, const std::string& repository) {
    std::vector<std::string> out;
    // A configured path that is not a regular file is dropped without notice and the defaults
    // follow.
    if (configured && is_regular_file(*configured)) out.push_back(*configured);
    for (auto& c : default_interpreter_candidates(workspace, repository)) out.push_back(std::move(c));
    out.push_back("python3");
    return out;
}

bool is_supported_python(std::string_view version) {
    // Only the first four characters are compared, so "3.12.4" passes, "3.9.18" fails, and a text
    // shorter than four, such as "3.1", fails.
    if (version.size() < 4) return false;
    const std::string_view head = version.substr(0, 4);
    return head == "3.10" || head == "3.11" || head == "3.12" || head == "3.13";
}

void read_probe_answer(const nlohmann::json& answer, PythonEnv& env) {
    static const nlohmann::json kEmpty = nlohmann::json::object();
    // A non-object answer is read as an empty object, so every field takes its fallback: empty
    // versions, device "CPU", no packages.
    const nlohmann::json& obj = answer.is_object() ? answer : kEmpty;
    env.python_version = string_or(obj, "version", "");
    env.torch_version = string_or(obj, "torch", "");
    // The probe writes null for torch when the import fails; string_or turns that into "", which
    // reads here as not installed.
    env.torch_installed = !env.torch_version.empty();
    env.compute_device = string_or(obj, "device", "CPU");
    env.has_cuda = bool_or_false(obj, "cuda");
    env.has_mps = bool_or_false(obj, "mps");
    env.packages.clear();
    const auto list = obj.find("packages");
    if (list != obj.end() && list->is_array()) {
        for (const auto& element : *list) {
            // A non-object element still adds a package, with empty names and not installed.
            const nlohmann::json& e = element.is_object() ? element : kEmpty;
            PythonPackage p;
            p.name = string_or(e, "name", "");
            p.display_name = string_or(e, "display_name", "");
            p.installed = bool_or_false(e, "installed");
            if (const auto v = e.find("version"); v != e.end() && v->is_string()) p.version = v->get<std::string>();
            env.packages.push_back(std::move(p));
        }
    }
    env.is_version_supported = is_supported_python(env.python_version);

    // With packages installed, missing, missing, the text becomes "pyzmq, opencv-python"; the
    // first missing name carries no separator.
    std::string missing;
    bool all_installed = true;
    for (const auto& p : env.packages) {
        if (p.installed) continue;
        // The separator goes between names, empty ones too.
        if (!all_installed) missing += ", ";
        all_installed = false;
        missing += p.name;
    }
    // An empty package list counts as all installed, so PyTorch alone makes the environment ready.
    env.is_ready = env.torch_installed && all_installed;
    if (env.is_ready) {
        env.status_message = fmt::format("已就绪 (Python {} · {} · PyTorch {})", env.python_version, env.compute_device,
                                         env.torch_version);
    } else if (env.torch_installed) {
        // The missing names are shown only when PyTorch is present; without it, the message names
        // no packages.
        env.status_message = fmt::format("缺少核心依赖 [{}]，请点击下方「一键配置算法环境」", missing);
    } else {
        env.status_message = "PyTorch 尚未安装，请点击下方「一键配置算法环境」";
    }
}

PythonEnv check_python_env(const std::vector<std::string>& uv, const std::vector<std::string>& interpreters,
                           std::chrono::milliseconds limit) {
    PythonEnv env;
    env.uv_version = "未安装";
    RunOptions options;
    options.time_limit = limit;
    for (const auto& candidate : uv) {
        const ProgramRun run = run_program(candidate, {"--version"}, options);
        // A candidate that fails, or is ended at the time limit, is skipped; the first that
        // succeeds supplies its trimmed output as the version.
        if (!run.succeeded()) continue;
        env.uv_installed = true;
        env.uv_version = trim_white(lossy_utf8(run.out));
        env.uv_path = lossy_utf8(candidate);
        break;
    }

    const std::string* interpreter = nullptr;
    for (const auto& candidate : interpreters) {
        // Only existence as a regular file is checked here; whether the interpreter actually runs
        // is left to the probe.
        if (is_regular_file(candidate)) {
            interpreter = &candidate;
            break;
        }
    }
    if (!interpreter) {
        no_interpreter_answer(env, "无", "未找到 Python 运行环境，点击下方按钮一键初始化");
        return env;
    }
    env.python_installed = true;
    env.python_path = lossy_utf8(*interpreter);

    const ProgramRun run = run_program(*interpreter, {"-c", PYTHON_PROBE_SCRIPT}, options);
    // A failed run and output that is not one JSON value both end up as discarded, because parsing
    // with exceptions off returns discarded rather than throwing.
    const nlohmann::json answer = run.succeeded() ? nlohmann::json::parse(lossy_utf8(run.out), nullptr, false)
                                                  : nlohmann::json(nlohmann::json::value_t::discarded);
    if (answer.is_discarded()) {
        no_interpreter_answer(env, "未知", "Python 解释器异常，请点击「一键配置算法环境」重新生成");
        return env;
    }
    read_probe_answer(answer, env);
    return env;
}

}  // namespace borvane
