#include "util/settings.hpp"

#include <cctype>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

namespace borvane {

namespace {

bool blank(const std::string& s) {
    for (unsigned char c : s)
        if (!std::isspace(c)) return false;
    return true;
}

std::string settings_file() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/borvane-studio/settings.json";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/borvane-studio/settings.json";
}

std::string build_value(std::string_view key) {
    if (key == "update_manifest_url") return STUDIO_UPDATE_MANIFEST_URL;
    if (key == "update_public_key") return STUDIO_UPDATE_PUBLIC_KEY;
    return {};
}

}  // namespace

std::optional<std::string> read_setting(std::string_view key) {
    std::string env = "BORVANE_STUDIO_";
    for (char c : key) env += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (const char* v = std::getenv(env.c_str()); v && !blank(v)) return std::string(v);

    std::ifstream in(settings_file());
    if (in) {
        auto doc = nlohmann::json::parse(in, nullptr, false);
        if (doc.is_object()) {
            auto it = doc.find(std::string(key));
            if (it != doc.end() && it->is_string() && !blank(it->get<std::string>())) return it->get<std::string>();
        }
    }
    std::string built = build_value(key);
    if (!blank(built)) return built;
    return std::nullopt;
}

}  // namespace borvane
