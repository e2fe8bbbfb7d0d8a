// The issue-report command. The body of `cmd_X` is in feedback/X.cpp.
#pragma once

#include <nlohmann/json.hpp>

#include "core/reply.hpp"

namespace borvane {

// `payload` is the raw JSON value of the `payload` argument; the body decodes
// it and answers the argument error text itself when it does not fit.
Reply cmd_submit_feedback_report(const nlohmann::json& payload);

}  // namespace borvane
