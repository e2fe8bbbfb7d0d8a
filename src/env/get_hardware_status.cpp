/*
 * Builds the hardware status record by probing the robot host and looking at local devices.
 * hardware_status starts three TCP probes on their own threads and joins them before reading their
 * results. Each probe turns the host text into a numeric socket address and tries a non-blocking
 * connect bounded by a time-out. It then checks the leader arms against the serial scan and the
 * file system, asks whether the user is in the dialout group, and chooses camera sources from the
 * stream port's result and the video nodes in the device folder.
 */
#include "env/get_hardware_status.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <thread>

#include "env/env_commands.hpp"
#include "env/get_system_info.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace borvane {

namespace {

// Sent as permission_hint only when the dialout check fails; otherwise the hint is null.
constexpr const char* kPermissionHint = "请运行: sudo usermod -a -G dialout $USER && newgrp dialout";

// `host` as a socket address with `port`, when it is a numeric address.
bool numeric_address(std::string_view host, std::uint16_t port, sockaddr_storage& addr, socklen_t& len) {
    addr = {};
    const std::string text(host);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    // inet_pton accepts only the full dotted form, so texts such as 127.1 or 0x7f.0.0.1 fail here
    // and, having no brackets, are rejected below.
    if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        len = sizeof(sockaddr_in);
        return true;
    }
    // IPv6 must be bracketed: a bare ::1 fails both the IPv4 parse and this check, and a bracketed
    // IPv4 address fails the IPv6 parse.
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
    const std::string inner = text.substr(1, text.size() - 2);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
    if (::inet_pton(AF_INET6, inner.c_str(), &v6->sin6_addr) != 1) return false;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    len = sizeof(sockaddr_in6);
    return true;
}

// The socket is non-blocking, so connect returns at once. Success is either an immediate connect,
// or, while the connect is in progress, the socket becoming writable before the deadline with
// SO_ERROR reporting no error.
bool connects(const sockaddr_storage& addr, socklen_t len, std::chrono::milliseconds timeout) {
    const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0) {
        ok = true;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // The wait is recomputed from a fixed deadline, so retries after a signal do not
            // stretch the total time. A negative remainder is clamped to zero, which makes poll
            // return at once.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (n < 0 && errno == EINTR) continue;
            // poll returns 0 on time-out and a negative value on other errors; both leave ok
            // false.
            if (n == 1) {
                int error = 0;
                socklen_t elen = sizeof error;
                ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &elen) == 0 && error == 0;
            }
            break;
        }
    }
    ::close(fd);
    return ok;
}

// Video node numbers: the name after every leading "video", read as an
// unsigned 32-bit decimal.
std::optional<std::uint32_t> video_number(std::string_view name) {
    // Every leading repetition is stripped, so videovideo1 reads as 1.
    if (!name.starts_with("video")) return std::nullopt;
    while (name.starts_with("video")) name.remove_prefix(5);
    return parse_u32(name);
}

// A port the scan does not name may still be a serial device (a by-id link, an
// on-board port); a folder never is, whatever is typed as the port.
bool arm_present(const std::string& port, const std::vector<std::string>& serial) {
    // An exact string match against the scan comes first. Otherwise any existing path that is not
    // a folder counts, so a by-id link or an unscanned node is accepted but /dev/ is not.
    if (std::find(serial.begin(), serial.end(), port) != serial.end()) return true;
    return path_exists(port) && !is_directory(port);
}

Json camera(const char* id, const char* name, bool detected, const std::string& path) {
    Json c;
    c["id"] = id;
    c["name"] = name;
    c["detected"] = detected;
    c["path"] = path;
    return c;
}

}  // namespace

bool probe_tcp_port(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
    sockaddr_storage addr;
    socklen_t len = 0;
    // White space around the text is trimmed before parsing; a host that is not a numeric address
    // fails without any connect attempt.
    if (!numeric_address(trim_white(host), port, addr, len)) return false;
    return connects(addr, len, timeout);
}

std::vector<std::pair<std::uint32_t, std::string>> local_video_devices(const std::string& dev_dir) {
    std::vector<std::pair<std::uint32_t, std::string>> found;
    list_directory(dev_dir, [&](std::string_view name, EntryKind) {
        const std::string text = lossy_utf8(name);
        // Each name goes through lossy_utf8 before parsing, and the kept path is built from that
        // converted text.
        if (const auto n = video_number(text)) found.emplace_back(*n, join_path(dev_dir, text));
    });
    // Stable sorting keeps nodes with equal numbers, such as video1 and videovideo1, in listing
    // order.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return found;
}

namespace {

Json serialize_cameras(bool stream_open, const std::vector<std::pair<std::uint32_t, std::string>>& videos) {
    auto local = [&](std::uint32_t number) -> const std::string* {
        for (const auto& [n, path] : videos) {
            if (n == number) return &path;
        }
        return nullptr;
    };
    Json cameras = Json::array();
    const char* forward_name = "前视/顶部全局相机 (Forward / Top Camera)";
    // An open stream port overrides local nodes, so both cameras then report the host's stream.
    // Otherwise forward uses node 0, and with no such node it is reported undetected under its
    // fixed device name.
    if (stream_open) {
        cameras.push_back(camera("forward", forward_name, true, "Pi ZMQ:5556 (/dev/bv_camera_forward)"));
    } else if (const std::string* p = local(0)) {
        cameras.push_back(camera("forward", forward_name, true, *p));
    } else {
        cameras.push_back(camera("forward", forward_name, false, "/dev/bv_camera_forward"));
    }
    const char* wrist_name = "机械臂腕部第一视角相机 (Wrist Camera)";
    // Node 1 is preferred for the wrist, then node 2: with video0 and video2 present, forward
    // takes 0 and the wrist takes 2.
    const std::string* wrist = local(1) ? local(1) : local(2);
    if (stream_open) {
        cameras.push_back(camera("wrist_right", wrist_name, true, "Pi ZMQ:5556 (/dev/bv_camera_wrist_right)"));
    } else if (wrist) {
        cameras.push_back(camera("wrist_right", wrist_name, true, *wrist));
    } else {
        cameras.push_back(camera("wrist_right", wrist_name, false, "/dev/bv_camera_wrist_right"));
    }
    return cameras;
}

}  // namespace

Json hardware_status(const std::string& pi_ip, const std::string& left_port, const std::string& right_port,
                     const DeviceRoots& roots, const RobotPorts& ports) {
    // The three probes run side by side so a silent host costs one time-out.
    const std::array<std::uint16_t, 3> probe_ports{ports.zmq_a, ports.zmq_camera, ports.ssh};
    std::array<bool, 3> open{};
    std::array<std::thread, 3> probes;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        // Each thread gets its own copy of the host and writes only its own result slot; the array
        // is read only after every join.
        auto probe = [host = pi_ip, port = probe_ports[i], &result = open[i]] {
            try {
                result = probe_tcp_port(host, port);
            } catch (...) {
                result = false;
            }
        };
        try {
            probes[i] = std::thread(probe);
        } catch (const std::system_error&) {
            probe();  // no thread to be had: probe here instead
        }
    }
    for (auto& t : probes) {
        // A thread left default-constructed after the inline fallback is not joinable and is
        // skipped.
        if (t.joinable()) t.join();
    }

    const std::vector<std::string> serial = scan_serial_ports(roots);
    const std::string left(trim_white(left_port));
    const std::string right(trim_white(right_port));
    const bool left_connected = !left.empty() && arm_present(left, serial);
    // The right arm counts only when its trimmed text differs from the left's, so one device typed
    // into both fields counts once, for the left.
    const bool right_connected = !right.empty() && right != left && arm_present(right, serial);

    const bool permission_ok = is_in_dialout_group();

    Json arms;
    arms["left_port"] = left_port;
    arms["right_port"] = right_port;
    arms["left_connected"] = left_connected;
    arms["right_connected"] = right_connected;

    Json status;
    status["pi_ip"] = pi_ip;
    // Any of the three answering makes the host reachable, but only the second port's result feeds
    // the cameras.
    status["pi_reachable"] = open[0] || open[1] || open[2];
    status["zmq_port_5555_open"] = open[0];
    status["zmq_port_5556_open"] = open[1];
    status["master_arms"] = std::move(arms);
    status["cameras"] = serialize_cameras(open[1], local_video_devices(roots.dev));
    status["permission_ok"] = permission_ok;
    status["permission_hint"] = permission_ok ? Json(nullptr) : Json(kPermissionHint);
    return status;
}

Reply cmd_get_hardware_status(const std::string& pi_ip, const std::string& left_port, const std::string& right_port) {
    return Reply::success(hardware_status(pi_ip, left_port, right_port));
}

}  // namespace borvane
