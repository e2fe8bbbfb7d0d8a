// Finds trained-policy checkpoints: `pretrained_model` folders that hold a
// config.json, at most six levels below the scan root.
#pragma once

#include <string>
#include <vector>

namespace borvane {

// Appends the path text of every checkpoint under `dir` to `out`, in listing
// order; `depth` is 0 for the scan root. A checkpoint is not descended into.
void scan_checkpoints(const std::string& dir, unsigned depth, std::vector<std::string>& out);

}  // namespace borvane
