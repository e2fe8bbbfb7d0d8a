// The answer of a command body: a JSON value, or an error text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace borvane {

// Records keep the key order their fields are declared in.
using Json = nlohmann::ordered_json;

struct Reply {
    bool ok = true;
    Json value;         // meaningful when ok
    std::string error;  // meaningful when !ok

    static Reply success(Json v = nullptr) { return Reply{true, std::move(v), {}}; }
    static Reply failure(std::string text) { return Reply{false, nullptr, std::move(text)}; }
};

}  // namespace borvane
