// What kind of machine the workbench runs on.
#pragma once

#include <string>
#include <string_view>

#include "core/reply.hpp"

namespace borvane {

// The distribution's display name from an os-release file: its first
// PRETTY_NAME line without the prefix and the double quotes around the value;
// "Linux" without such a line, "Linux (Ubuntu)" when the file cannot be read
// as UTF-8 text.
std::string read_os_name(const std::string& os_release = "/etc/os-release");

// Whether the group list printed by `id -Gn` holds "dialout" or "root".
bool groups_allow_serial(std::string_view id_output);

// Runs `id -Gn` from PATH; false when it cannot be started.
bool is_in_dialout_group();

// The SystemInfo record.
Json system_info(const std::string& os_release = "/etc/os-release");

}  // namespace borvane
