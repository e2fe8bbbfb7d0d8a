// One call from the page: a command name, its arguments and the way back.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/reply.hpp"

namespace borvane {

struct Invoke {
    std::string name;
    nlohmann::json args;         // the argument object as sent
    bool bytes_payload = false;  // the page sent raw bytes instead of an object
    // Sends the one answer; may be called from any thread.
    std::function<void(Reply)> respond;
    // Why the argument text the page sent is not JSON, when it is not.
    std::optional<std::string> args_error;
};

}  // namespace borvane
