#include "updater/update_destination.hpp"

#include <cstdlib>

#include "util/paths.hpp"
#include "util/text.hpp"

namespace borvane {

std::string update_file_name(const std::string& download_url, const std::optional<std::string>& filename) {
    if (filename && !trim_white(*filename).empty()) return *filename;
    std::string_view path(download_url);
    path = path.substr(0, path.find('?'));
    if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    if (path.find('.') != std::string_view::npos) return std::string(path);
    return "Borvane_Studio_Update.AppImage";
}

std::string update_destination(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    return join_path(tmp && *tmp ? tmp : "/tmp", name);
}

}  // namespace borvane
