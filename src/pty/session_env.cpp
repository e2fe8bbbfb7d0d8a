/*
 * Decides where a terminal child starts and what it gets on top of the host environment: the
 * folder is kept only if it names an existing directory, and the environment is a fixed list of
 * terminal and Python switches, then PATH, then PYTHONPATH when a folder yields entries.
 */
#include "pty/session_env.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "util/paths.hpp"
#include "util/text.hpp"

namespace borvane {

namespace {

// A path holding a NUL byte names nothing on disk.
bool is_dir(const std::string& path) { return path.find('\0') == std::string::npos && is_directory(path); }

}  // namespace

std::optional<std::string> session_working_folder(const std::optional<std::string>& cwd) {
    if (cwd && is_dir(*cwd)) return cwd;
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> session_environment(const std::optional<std::string>& cwd) {
    std::vector<std::pair<std::string, std::string>> env{
        {"TERM", "xterm-256color"},
        {"COLORTERM", "truecolor"},
        {"PYTHONUNBUFFERED", "1"},
        {"LEROBOT_FORCE_TTY_INPUT", "1"},
        {"LEROBOT_AUTO_USE_CALIBRATION", "1"},
    };
    // Homebrew and /usr/local come before HOME/.local/bin and the inherited PATH: with
    // HOME=/home/a and no PATH this gives
    // /opt/homebrew/bin:/usr/local/bin:/home/a/.local/bin:/usr/bin:/bin.
    env.emplace_back("PATH", fmt::format("/opt/homebrew/bin:/usr/local/bin:{}/.local/bin:{}",
                                         env_text("HOME").value_or(""), env_text("PATH").value_or("/usr/bin:/bin")));
    if (!cwd) return env;

    std::vector<std::string> parts;
    const std::string repo = join_path(*cwd, "lerobot_borvane");
    for (const std::string& dir : {join_path(repo, "src"), join_path(join_path(repo, "examples"), "borvane")})
        if (is_dir(dir)) parts.push_back(lossy_utf8(dir));
    // The repository folders precede the inherited PYTHONPATH, so their sources are found first;
    // an empty inherited value is dropped so the joined list gets no empty entry.
    if (auto inherited = env_text("PYTHONPATH"); inherited && !inherited->empty()) parts.push_back(*inherited);
    if (parts.empty()) return env;
    std::string joined = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) joined += ":" + parts[i];
    env.emplace_back("PYTHONPATH", std::move(joined));
    return env;
}

}  // namespace borvane
