/*
 * Walks a folder tree to collect, as UTF-8 text, every folder named pretrained_model that holds a
 * regular config.json file.
 */
#include "lib/checkpoint_scan.hpp"

#include "util/paths.hpp"
#include "util/text.hpp"

namespace borvane {

namespace {
constexpr unsigned kMaxDepth = 5;
}

void scan_checkpoints(const std::string& dir, unsigned depth, std::vector<std::string>& out) {
    // A scan started at depth 0 lists the root and five levels below it; deeper folders are not
    // read.
    if (depth > kMaxDepth) return;
    list_directory(dir, [&](std::string_view name, EntryKind kind) {
        const std::string path = join_path(dir, name);
        if (!entry_is_directory(path, kind)) return;
        // A match is recorded and not descended into, so folders inside it are never reported.
        if (name == "pretrained_model" && is_regular_file(join_path(path, "config.json"))) {
            out.push_back(lossy_utf8(path));
            return;
        }
        scan_checkpoints(path, depth + 1, out);
    });
}

}  // namespace borvane
