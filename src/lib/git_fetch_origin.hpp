// Updates the algorithm repository's remote-tracking state from "origin".
#pragma once

#include <string>

#include "lib/reply.hpp"

namespace borvane {

// Runs `git -C <repo> fetch origin`; null on success, else the reason.
Reply git_fetch_origin(const std::string& repo);

}  // namespace borvane
