// Updates the algorithm repository's remote-tracking state from "origin".
#pragma once

#include <chrono>
#include <string>

#include "core/reply.hpp"

namespace borvane {

// A fetch waits on the network, and a large one on a slow line takes a while.
inline constexpr std::chrono::milliseconds kFetchLimit{std::chrono::minutes(5)};

// Runs `git -C <repo> fetch origin`, for at most `limit`; null on success,
// else the reason.
Reply git_fetch_origin(const std::string& repo, std::chrono::milliseconds limit = kFetchLimit);

}  // namespace borvane
