#include "env/scan_serial_ports.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include <fmt/format.h>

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

std::vector<SerialDevice> scan_serial_devices(const DeviceRoots& roots) {
    // Device path -> the byte-wise first link name that resolves to it.
    std::map<std::string, std::string> ids;
    // Links that do not resolve name no device that is present; they are
    // kept, but after every device, so that the first entries (the default
    // arm ports) are devices that exist. Byte order alone would put
    // "/dev/serial/..." before "/dev/tty...".
    std::vector<std::string> dangling;
    list_directory(roots.serial_by_id, [&](std::string_view name, EntryKind) {
        const std::string link = join_path(roots.serial_by_id, name);
        if (const auto target = canonical_path(link)) {
            // Several links can name one device (by-id and by-path style
            // names, or a second alias): it is listed once, under the name
            // they resolve to.
            const std::string id = lossy_utf8(name);
            auto [it, added] = ids.emplace(lossy_utf8(*target), id);
            if (!added && id < it->second) it->second = id;
        } else {
            dangling.push_back(lossy_utf8(link));
        }
    });
    std::vector<std::string> ports;
    for (const auto& [port, id] : ids) ports.push_back(port);
    list_directory(roots.dev, [&](std::string_view name, EntryKind) {
        const std::string text = lossy_utf8(name);
        if (!text.starts_with("ttyACM") && !text.starts_with("ttyUSB")) return;
        std::string path = join_path(roots.dev, text);
        if (!ids.contains(path)) ports.push_back(std::move(path));
    });
    std::stable_sort(ports.begin(), ports.end());
    std::stable_sort(dangling.begin(), dangling.end());

    std::vector<SerialDevice> devices;
    devices.reserve(ports.size() + dangling.size());
    for (auto& port : ports) {
        const auto id = ids.find(port);
        std::optional<std::string> plug;
        if (const auto node = file_identity(port)) plug = fmt::format("{}:{}", node->first, node->second);
        devices.push_back(
            {std::move(port), id == ids.end() ? std::nullopt : std::optional(id->second), std::move(plug)});
    }
    for (auto& link : dangling) devices.push_back({std::move(link), std::nullopt, std::nullopt});
    return devices;
}

std::vector<std::string> scan_serial_ports(const DeviceRoots& roots) {
    std::vector<std::string> ports;
    for (auto& device : scan_serial_devices(roots)) ports.push_back(std::move(device.port));
    return ports;
}

Reply cmd_scan_serial_ports() { return Reply::success(Json(scan_serial_ports())); }

}  // namespace borvane
