// Finds recorded datasets in the algorithm library's cache: folders holding a
// meta/info.json with a positive `total_episodes`, at most four levels deep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/reply.hpp"

namespace borvane {

struct DatasetInfo {
    std::string repo_id;  // the folder relative to the cache root, '/'-separated
    std::uint32_t total_episodes = 0;
};

Json to_json(const DatasetInfo& info);

// Appends every dataset under `dir` to `out` in listing order; `root` is the
// cache root the `repo_id` is relative to, `depth` 0 for the root itself.
// Library folders (calibration, hub, videos, meta, data) are never entered and
// a dataset is never descended into.
void scan_datasets(const std::string& root, const std::string& dir, unsigned depth, std::vector<DatasetInfo>& out);

// A folder holding a regular file meta/info.json is a dataset: its episode
// count, 0 when that file cannot be read or holds no count (see below).
// Nothing for any other folder.
std::optional<std::uint32_t> dataset_episodes(const std::string& folder);

// The episode count of an info.json text: a non-negative JSON integer under
// `total_episodes` of the top-level object that fits 32 bits. Nothing for
// anything else, and nothing for 0.
std::optional<std::uint32_t> episode_count(std::string_view info_json);

}  // namespace borvane
