#include "env/env_commands.hpp"
#include "env/scan_serial_ports.hpp"

namespace borvane {

// The scan with each device's adapter name and its plugging-in: the interface
// follows a bound arm by a name that only its adapter has, and tells by the
// plugging-in whether an arm bound by its device path was replugged.
Reply cmd_scan_serial_devices() {
    Json devices = Json::array();
    for (const auto& device : scan_serial_devices()) {
        Json entry;
        entry["port"] = device.port;
        entry["id"] = device.id ? Json(*device.id) : Json(nullptr);
        entry["plug"] = device.plug ? Json(*device.plug) : Json(nullptr);
        devices.push_back(std::move(entry));
    }
    return Reply::success(std::move(devices));
}

}  // namespace borvane
