#include "env/env_commands.hpp"
#include "env/scan_serial_ports.hpp"

namespace borvane {

// The scan with each device's lasting name: the interface follows a bound arm
// by it when the arm comes back under another device name.
Reply cmd_scan_serial_devices() {
    Json devices = Json::array();
    for (const auto& device : scan_serial_devices()) {
        Json entry;
        entry["port"] = device.port;
        entry["id"] = device.id ? Json(*device.id) : Json(nullptr);
        devices.push_back(std::move(entry));
    }
    return Reply::success(std::move(devices));
}

}  // namespace borvane
