// The update check with its limits open to callers that need others.
#pragma once

#include <cstddef>

#include "updater/updater_commands.hpp"

namespace borvane {

// A check that has not been answered whole within this time gives up.
inline constexpr long kUpdateCheckTimeoutMs = 30000;
// Larger manifest bodies are not read on.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{4} << 20;

// cmd_check_app_update with another overall time limit.
Reply check_app_update(const OptText& custom_url, long timeout_ms);

}  // namespace borvane
