#pragma once

#include <string>

namespace borvane {

// The folder that holds `path`: the path without its last component, where
// repeated separators, a trailing separator and inner "." components do not
// count. The root stands for itself; a bare relative name has an empty parent.
std::string parent_folder(const std::string& path);

// How a folder is handed to the opener: an absolute path as it is, a
// relative one made absolute against the current folder (or "./"-prefixed
// when that cannot be read), so that it can never pass for an option
// ("--version") or an address ("http:/host").
std::string folder_for_opener(const std::string& folder);

}  // namespace borvane
