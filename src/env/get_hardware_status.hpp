// One look at the physical set-up: the robot host's ports, the leader arms'
// serial devices, the camera sources and the serial-device permission.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/reply.hpp"
#include "env/scan_serial_ports.hpp"

namespace borvane {

inline constexpr std::chrono::milliseconds kProbeTimeout{350};

// Whether `host` (a numeric address: IPv4 dotted, or IPv6 in square
// brackets; white space around it ignored) accepts a TCP connection on
// `port` within the time-out. Host names are not looked up. Nothing is sent.
bool probe_tcp_port(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout = kProbeTimeout);

// The robot host's ports: the two ZMQ services (the second carries the
// camera stream) and SSH. Tests put their own listeners' ports here.
struct RobotPorts {
    std::uint16_t zmq_a = 5555;
    std::uint16_t zmq_camera = 5556;
    std::uint16_t ssh = 22;
};

// The video nodes of `dev_dir` ("video" + a number), sorted by number.
std::vector<std::pair<std::uint32_t, std::string>> local_video_devices(const std::string& dev_dir);

// The HardwareStatus record.
Json hardware_status(const std::string& pi_ip, const std::string& left_port, const std::string& right_port,
                     const DeviceRoots& roots = {}, const RobotPorts& ports = {});

}  // namespace borvane
