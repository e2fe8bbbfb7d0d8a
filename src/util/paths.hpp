// Path rules of the host: paths are byte strings; existence tests follow
// symbolic links, and a dangling link or an unreadable status counts as absent.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace borvane {

// `base` + "/" + `part`; no "/" is added when `base` already ends with one,
// and an empty `base` gives `part` alone.
std::string join_path(std::string_view base, std::string_view part);

bool path_exists(const std::string& path);
bool is_directory(const std::string& path);
bool is_regular_file(const std::string& path);

// What a directory listing knows of an entry before anyone looks at it.
enum class EntryKind { Directory, Other, Unknown };

// Calls `visit(name, kind)` for every entry of `dir` in listing order, "." and
// ".." excepted; `kind` is Unknown for links and where the file system does
// not say. An empty `dir` lists the current folder. Returns false when the
// folder cannot be listed.
bool list_directory(const std::string& dir, const std::function<void(std::string_view name, EntryKind kind)>& visit);

// Whether an entry of a listing is a directory once links are followed,
// looking at the file system only when the listing did not say.
bool entry_is_directory(const std::string& path, EntryKind kind);

// The value of an environment variable when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name);

// HOME, else USERPROFILE (each when set and valid UTF-8, even when empty),
// else ".".
std::string home_folder();

// A per-user folder by the XDG rule: `xdg_var` when it holds an absolute path
// (a relative one is ignored, as the rule says), else the home folder joined
// with `home_suffix` (".config", ".local/share", ".cache"). The home folder is
// home_folder() when that is absolute, else the account's home from the
// password database. Never a folder relative to where the program was
// started; nothing when no absolute folder can be found.
std::optional<std::string> user_folder(const char* xdg_var, std::string_view home_suffix);

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// The current working folder, or nothing when it cannot be read.
std::optional<std::string> current_dir();

// What a path names once links are followed (device and inode), or nothing
// when its status cannot be read: two paths that give the same identity lead
// to the same file or folder.
using FileIdentity = std::pair<unsigned long long, unsigned long long>;
std::optional<FileIdentity> file_identity(const std::string& path);

}  // namespace borvane
