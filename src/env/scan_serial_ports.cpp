#include "env/scan_serial_ports.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "env/env_commands.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace borvane {

namespace {

std::optional<std::string> canonical_path(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

}  // namespace

std::vector<std::string> scan_serial_ports(const DeviceRoots& roots) {
    std::vector<std::string> ports;
    // Links that do not resolve name no device that is present; they are
    // kept, but after every device, so that the first entries (the default
    // arm ports) are devices that exist. Byte order alone would put
    // "/dev/serial/..." before "/dev/tty...".
    std::vector<std::string> dangling;
    list_directory(roots.serial_by_id, [&](std::string_view name, EntryKind) {
        const std::string link = join_path(roots.serial_by_id, name);
        if (const auto target = canonical_path(link)) {
            ports.push_back(lossy_utf8(*target));
        } else {
            dangling.push_back(lossy_utf8(link));
        }
    });
    list_directory(roots.dev, [&](std::string_view name, EntryKind) {
        const std::string text = lossy_utf8(name);
        if (!text.starts_with("ttyACM") && !text.starts_with("ttyUSB")) return;
        std::string path = join_path(roots.dev, text);
        if (std::find(ports.begin(), ports.end(), path) == ports.end()) ports.push_back(std::move(path));
    });
    std::stable_sort(ports.begin(), ports.end());
    // Several links can name one device (by-id and by-path style names, or a
    // second alias): it is listed once, under the name they resolve to.
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    std::stable_sort(dangling.begin(), dangling.end());
    ports.insert(ports.end(), dangling.begin(), dangling.end());
    return ports;
}

Reply cmd_scan_serial_ports() { return Reply::success(Json(scan_serial_ports())); }

}  // namespace borvane
