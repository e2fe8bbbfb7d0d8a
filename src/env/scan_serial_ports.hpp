// The serial devices that are present, each named once, in byte order.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace borvane {

// Where devices are looked for; tests point these at fixture folders.
struct DeviceRoots {
    std::string dev = "/dev";
    std::string serial_by_id = "/dev/serial/by-id";
};

// A device of the scan and the name its adapter keeps whatever number the
// system gives the device: the link under /dev/serial/by-id that resolves
// to it (the first in byte order when several do), when there is one. Two
// adapters without serial numbers claim one name, and the system keeps one
// link for it, so a name alone does not tell two such adapters apart.
//
// `plug` tells one plugging-in of the device from the next: the identity
// (file system and inode) of its node, which the system makes anew each time
// a device is plugged in, even under the same path. Nothing for a link that
// resolves to nothing.
struct SerialDevice {
    std::string port;
    std::optional<std::string> id;
    std::optional<std::string> plug;
};

// Every link under `serial_by_id` resolved to its target, then every
// ttyACM*/ttyUSB* node of `dev` not yet listed, sorted byte-wise; links that
// do not resolve follow under their own path, also sorted byte-wise, without
// an id (they name no device that is present). Never fails: what cannot be
// read adds nothing.
std::vector<SerialDevice> scan_serial_devices(const DeviceRoots& roots = {});

// The ports of scan_serial_devices, in its order.
std::vector<std::string> scan_serial_ports(const DeviceRoots& roots = {});

}  // namespace borvane
