#include "updater/update_destination.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/errors.hpp"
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

bool is_bare_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string temporary_folder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

UpdateFolder create_update_folder() {
    std::string pattern = join_path(temporary_folder(), "borvane-update-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) return {{}, os_error_text(errno)};
    return {std::move(pattern), std::nullopt};
}

}  // namespace borvane
