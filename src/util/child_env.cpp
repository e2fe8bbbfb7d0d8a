/*
 * Builds the environment given to started programs by copying this process's environ without any
 * entry whose text starts with BORVANE_STUDIO_, and turns such string lists into NULL-terminated
 * pointer arrays.
 */
#include "util/child_env.hpp"

#include <string_view>

extern char** environ;

namespace borvane {

std::vector<std::string> child_environment() {
    constexpr std::string_view own = "BORVANE_STUDIO_";
    std::vector<std::string> env;
    // A null environ gives an empty list.
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with(own)) continue;
        env.emplace_back(entry);
    }
    return env;
}

std::vector<char*> exec_pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace borvane
