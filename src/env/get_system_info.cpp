/*
 * Builds the system-information record for the get-system-info command. The distribution name
 * comes from the first PRETTY_NAME line of an os-release file. Serial-port access is judged from
 * the group names `id -Gn` prints, and the remaining fields are fixed values. system_info calls
 * read_os_name and is_in_dialout_group once each, and the command wrapper passes the default
 * os-release path.
 */
#include "env/get_system_info.hpp"

#include "env/env_commands.hpp"
#include "util/paths.hpp"
#include "util/run_program.hpp"
#include "util/text.hpp"

namespace borvane {

namespace {

constexpr std::string_view kPrettyName = "PRETTY_NAME=";

}  // namespace

std::string read_os_name(const std::string& os_release) {
    const std::optional<std::string> file = read_file(os_release);
    if (!file || !is_valid_utf8(*file)) return "Linux (Ubuntu)";
    const std::string& text = *file;
    std::size_t start = 0;
    // The `<=` bound lets a last line without a newline, or an empty file (start 0, size 0), be
    // looked at once; the break below ends the loop after that line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with(kPrettyName)) {
            while (line.starts_with(kPrettyName)) line.remove_prefix(kPrettyName.size());
            while (line.starts_with('"')) line.remove_prefix(1);
            while (line.ends_with('"')) line.remove_suffix(1);
            return std::string(line);
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    return "Linux";
}

bool groups_allow_serial(std::string_view id_output) {
    const std::string text = lossy_utf8(id_output);
    for (std::string_view word : split_white(text)) {
        if (word == "dialout" || word == "root") return true;
    }
    return false;
}

bool is_in_dialout_group() {
    const ProgramRun run = run_program("id", {"-Gn"});
    return run.started && groups_allow_serial(run.out);
}

Json system_info(const std::string& os_release) {
    Json info;
    info["os"] = "linux";
    info["os_name"] = read_os_name(os_release);
    info["arch"] = "x86_64";
    info["in_dialout_group"] = is_in_dialout_group();
    info["default_shell"] = "/bin/bash";
    return info;
}

Reply cmd_get_system_info() { return Reply::success(system_info()); }

}  // namespace borvane
