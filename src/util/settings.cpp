#include "util/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "util/errors.hpp"
#include "util/json_depth.hpp"
#include "util/paths.hpp"

namespace borvane {

namespace {

bool blank(const std::string& s) {
    for (unsigned char c : s)
        if (!std::isspace(c)) return false;
    return true;
}

// By the one per-user folder rule, never relative to where the program was
// started: a settings file found there could name another update server and key.
std::optional<std::string> settings_file() {
    if (auto config = user_folder("XDG_CONFIG_HOME", ".config"))
        return join_path(*config, "borvane-studio/settings.json");
    return std::nullopt;
}

std::string build_value(std::string_view key) {
    if (key == "update_manifest_url") return STUDIO_UPDATE_MANIFEST_URL;
    if (key == "update_public_key") return STUDIO_UPDATE_PUBLIC_KEY;
    return {};
}

struct SettingsFile {
    nlohmann::json doc;   // an object, or null
    std::string problem;  // why a file that is there was not used
};

// Opens without blocking (a FIFO there must not hold the reader) and looks at
// what was opened, not at the name, so nothing can be swapped in between.
SettingsFile load_settings_file() {
    SettingsFile out;
    const auto path = settings_file();
    if (!path) return out;
    const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT) out.problem = fmt::format("设置文件 {} 无法打开: {}", *path, os_error_text(errno));
        return out;
    }
    struct stat st {};
    std::string content;
    if (::fstat(fd, &st) != 0) {
        out.problem = fmt::format("设置文件 {} 无法读取: {}", *path, os_error_text(errno));
    } else if (!S_ISREG(st.st_mode)) {
        out.problem = fmt::format("设置文件 {} 不是普通文件，已忽略", *path);
    } else if (st.st_size > kMaxSettingsFileBytes) {
        out.problem = fmt::format("设置文件 {} 大于 1 MiB，已忽略", *path);
    } else {
        // One byte more than allowed tells a file that grew after the check.
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                out.problem = fmt::format("设置文件 {} 无法读取: {}", *path, os_error_text(errno));
                break;
            }
            if (n == 0) break;
            content.append(buf, static_cast<std::size_t>(n));
            if (content.size() > static_cast<std::size_t>(kMaxSettingsFileBytes)) {
                out.problem = fmt::format("设置文件 {} 大于 1 MiB，已忽略", *path);
                break;
            }
        }
    }
    ::close(fd);
    if (!out.problem.empty()) return out;

    auto doc = nlohmann::json::parse(content, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !within_json_depth(doc)) {
        out.problem = fmt::format("设置文件 {} 不是有效的 JSON 对象，已忽略", *path);
        return out;
    }
    out.doc = std::move(doc);
    return out;
}

}  // namespace

std::optional<std::string> read_setting(std::string_view key, std::string* file_problem) {
    std::string env = "BORVANE_STUDIO_";
    for (char c : key) env += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (const char* v = std::getenv(env.c_str()); v && !blank(v)) return std::string(v);

    SettingsFile file = load_settings_file();
    if (file_problem) *file_problem = file.problem;
    if (file.doc.is_object()) {
        auto it = file.doc.find(std::string(key));
        if (it != file.doc.end() && it->is_string() && !blank(it->get<std::string>())) return it->get<std::string>();
    }
    std::string built = build_value(key);
    if (!blank(built)) return built;
    return std::nullopt;
}

std::string with_settings_problem(std::string message, const std::string& file_problem) {
    if (file_problem.empty()) return message;
    return fmt::format("{}（{}）", message, file_problem);
}

}  // namespace borvane
