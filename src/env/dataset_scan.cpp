#include "env/dataset_scan.hpp"

#include <algorithm>
#include <array>

#include "util/paths.hpp"
#include "util/text.hpp"

namespace borvane {

namespace {

constexpr unsigned kMaxDepth = 3;
constexpr std::array<std::string_view, 5> kLibraryFolders{"calibration", "hub", "videos", "meta", "data"};

// Walks `dir`, which is `rel` below the root. `inside` holds the folders from
// the root down to `dir`: a link back to one of them (a loop) is not searched
// again. A dataset reached through a link is listed under that name too, as
// the recording script reaches it under either id.
void walk(const std::string& dir, const std::string& rel, unsigned depth, std::vector<FileIdentity>& inside,
          std::vector<DatasetInfo>& out) {
    if (depth > kMaxDepth) return;
    list_directory(dir, [&](std::string_view name, EntryKind kind) {
        const std::string path = join_path(dir, name);
        if (!entry_is_directory(path, kind)) return;
        if (std::find(kLibraryFolders.begin(), kLibraryFolders.end(), name) != kLibraryFolders.end()) return;
        const std::optional<FileIdentity> id = file_identity(path);
        if (!id || std::find(inside.begin(), inside.end(), *id) != inside.end()) return;
        const std::string rel_path = join_path(rel, name);
        if (const std::optional<std::uint32_t> episodes = dataset_episodes(path)) {
            if (*episodes == 0) return;
            std::string repo_id = lossy_utf8(rel_path);
            std::replace(repo_id.begin(), repo_id.end(), '\\', '/');
            out.push_back({std::move(repo_id), *episodes});
            return;
        }
        inside.push_back(*id);
        walk(path, rel_path, depth + 1, inside, out);
        inside.pop_back();
    });
}

}  // namespace

Json to_json(const DatasetInfo& info) {
    Json j;
    j["repo_id"] = info.repo_id;
    j["total_episodes"] = info.total_episodes;
    return j;
}

std::optional<std::uint32_t> dataset_episodes(const std::string& folder) {
    const std::string info = join_path(folder, "meta/info.json");
    if (!is_regular_file(info)) return std::nullopt;
    const std::optional<std::string> text = read_file(info);
    if (!text || !is_valid_utf8(*text)) return 0u;
    return episode_count(*text).value_or(0u);
}

std::optional<std::uint32_t> episode_count(std::string_view info_json) {
    const nlohmann::json doc = nlohmann::json::parse(info_json, nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    const auto it = doc.find("total_episodes");
    // The parser keeps non-negative integers unsigned; fractions, exponents
    // and negatives come out as other kinds.
    if (it == doc.end() || !it->is_number_unsigned()) return std::nullopt;
    const std::uint64_t count = it->get<std::uint64_t>();
    if (count == 0 || count > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(count);
}

void scan_datasets(const std::string& root, const std::string& dir, unsigned depth, std::vector<DatasetInfo>& out) {
    // `dir` lies under `root` by construction of the walk; the part below the
    // root is carried along instead of being cut off again for each dataset.
    std::string rel;
    if (dir != root) {
        if (!dir.starts_with(root)) return;
        rel = dir.substr(root.size());
        while (rel.starts_with('/')) rel.erase(0, 1);
    }
    std::vector<FileIdentity> inside;
    if (const auto id = file_identity(dir)) inside.push_back(*id);
    walk(dir, rel, depth, inside, out);
}

}  // namespace borvane
