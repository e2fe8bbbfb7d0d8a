#include "env/checkpoint_scan.hpp"

#include <algorithm>

#include "util/paths.hpp"
#include "util/text.hpp"

namespace borvane {

namespace {

constexpr unsigned kMaxDepth = 5;

// `inside` holds the folders from the root down to `dir`: a link back to one
// of them would list the same checkpoints again under ever longer paths.
void walk(const std::string& dir, unsigned depth, std::vector<FileIdentity>& inside, std::vector<std::string>& out) {
    if (depth > kMaxDepth) return;
    list_directory(dir, [&](std::string_view name, EntryKind kind) {
        const std::string path = join_path(dir, name);
        if (!entry_is_directory(path, kind)) return;
        if (name == "pretrained_model" && is_regular_file(join_path(path, "config.json"))) {
            out.push_back(lossy_utf8(path));
            return;
        }
        const std::optional<FileIdentity> id = file_identity(path);
        if (!id || std::find(inside.begin(), inside.end(), *id) != inside.end()) return;
        inside.push_back(*id);
        walk(path, depth + 1, inside, out);
        inside.pop_back();
    });
}

}  // namespace

void scan_checkpoints(const std::string& dir, unsigned depth, std::vector<std::string>& out) {
    std::vector<FileIdentity> inside;
    if (const auto id = file_identity(dir)) inside.push_back(*id);
    walk(dir, depth, inside, out);
}

}  // namespace borvane
