#pragma once

#include <string>

namespace borvane {

// The folder that holds `path`: the path without its last component, where
// repeated separators, a trailing separator and inner "." components do not
// count. The root stands for itself; a bare relative name has an empty parent.
std::string parent_folder(const std::string& path);

}  // namespace borvane
