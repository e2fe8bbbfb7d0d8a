// The serial devices that are present, each named once, in byte order.
#pragma once

#include <string>
#include <vector>

namespace borvane {

// Where devices are looked for; tests point these at fixture folders.
struct DeviceRoots {
    std::string dev = "/dev";
    std::string serial_by_id = "/dev/serial/by-id";
};

// Every link under `serial_by_id` resolved to its target, then every
// ttyACM*/ttyUSB* node of `dev` not yet listed, sorted byte-wise; links that
// do not resolve follow under their own path, also sorted byte-wise. Never
// fails: what cannot be read adds nothing.
std::vector<std::string> scan_serial_ports(const DeviceRoots& roots = {});

}  // namespace borvane
