/*
 * Tests the TCP probe, the video node listing and the hardware status record against real loopback
 * sockets and a temporary device folder. LoopbackPort provides a port that either accepts or
 * refuses connections. HardwareTest adds a fixture /dev, a PATH whose id script reports groups
 * without dialout, and a random loopback address for the robot host. Its status helper keeps the
 * three host ports open only for one hardware_status call.
 */
#include "env/get_hardware_status.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "env/env_commands.hpp"
#include "tests/support/fixture_tree.hpp"

namespace borvane {
namespace {

using namespace testing;

// A TCP socket bound on a loopback address: listening (connects succeed) or
// only bound (connects are refused). Port 0 takes a free one.
class LoopbackPort {
public:
    // Bound without listen, the port is reserved but refuses connections; with listen, the kernel
    // completes handshakes into the backlog without any accept. getsockname reads back the port
    // the system picked when 0 was given.
    LoopbackPort(const std::string& ip, bool listening, std::uint16_t port = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind " + ip);
        if (listening && ::listen(fd_, 16) != 0) throw std::runtime_error("listen");
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~LoopbackPort() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A loopback address of this test's own, so runs side by side do not meet.
std::string own_loopback_address() {
    std::random_device rd;
    return fmt::format("127.{}.{}.{}", 1 + rd() % 250, rd() % 256, 1 + rd() % 250);
}

TEST(TcpProbe, ConnectsOnlyToNumericAddresses) {
    const std::string ip = own_loopback_address();
    LoopbackPort open(ip, true), closed(ip, false);
    EXPECT_TRUE(probe_tcp_port(ip, open.port()));
    EXPECT_TRUE(probe_tcp_port(" \t" + ip + "\n", open.port()));
    EXPECT_FALSE(probe_tcp_port(ip, closed.port()));
    // Each form is rejected before any connect: a name, an empty text, an address with a port, the
    // short and hex IPv4 forms, unbracketed IPv6 and bracketed IPv4.
    for (const char* host : {"localhost", "", "127.0.0.1:80", "127.1", "::1", "[127.0.0.1]", "0x7f.0.0.1"}) {
        EXPECT_FALSE(probe_tcp_port(host, open.port())) << host;
    }
}

TEST(TcpProbe, TakesIPv6InBrackets) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    // The test is skipped rather than failed when the machine has no IPv6 loopback to bind.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        if (fd >= 0) ::close(fd);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    EXPECT_TRUE(probe_tcp_port("[::1]", ntohs(addr.sin6_port)));
    // The same address without brackets is refused, although a listener is waiting there.
    EXPECT_FALSE(probe_tcp_port("::1", ntohs(addr.sin6_port)));
    ::close(fd);
}

TEST(VideoDevices, ReadsTheNumberAfterEveryLeadingVideo) {
    TempDir tmp;
    const std::string dev = tmp.path();
    // Expected traces: videovideo1 strips both prefixes to give 1, video+3 parses as 3, and
    // video10 sorts after video2 by number. video, video+, videoX and video-1 yield no number,
    // video4294967296 exceeds 32 bits, and xvideo5 and media0 lack the prefix.
    for (const char* n : {"video10", "video2", "videovideo1", "video+3", "video", "video+", "videoX", "video-1",
                          "video4294967296", "xvideo5", "media0"}) {
        write_file(dev + "/" + n);
    }
    const auto found = local_video_devices(dev);
    std::vector<std::string> names;
    for (const auto& [n, path] : found) names.push_back(std::to_string(n) + "=" + path.substr(dev.size() + 1));
    EXPECT_EQ(names, (std::vector<std::string>{"1=videovideo1", "2=video2", "3=video+3", "10=video10"}));
    // A missing folder yields an empty list rather than an error.
    EXPECT_TRUE(local_video_devices(dev + "/missing").empty());
}

// A fixture /dev, an id that says whether the user may open serial devices,
// and a robot host on a loopback address of the test's own.
class HardwareTest : public ::testing::Test {
protected:
    TempDir tmp_;
    const std::string root_ = canonical(tmp_.path());
    DeviceRoots roots_{root_ + "/dev", root_ + "/dev/serial/by-id"};
    const std::string ip_ = own_loopback_address();
    // PATH holds only the fixture's bin folder, so the id that runs is the script written in
    // SetUp, whose groups lack dialout.
    ScopedEnv path_{"PATH", root_ + "/bin"};

    void SetUp() override {
        make_dirs(roots_.dev);
        write_script(root_ + "/bin/id", "echo 'alice plugdev'");
    }
    // Ports of the robot host: the listed ones answer, the others refuse.
    Json status(bool zmq_a, bool zmq_camera, bool ssh, const std::string& left = "", const std::string& right = "") {
        // The sockets live only for this call, so every status call gets fresh ports.
        LoopbackPort a(ip_, zmq_a), camera(ip_, zmq_camera), s(ip_, ssh);
        return hardware_status(ip_, left, right, roots_, {a.port(), camera.port(), s.port()});
    }
};

TEST_F(HardwareTest, HostOffFallsBackToLocalCamerasAndNamesTheRest) {
    // With video0 and video2, forward takes 0 and the wrist, lacking video1, falls back to 2.
    write_file(roots_.dev + "/video0");
    write_file(roots_.dev + "/video2");
    const Json s = status(false, false, false);
    // The dump fixes the key order too; with the default id script the permission hint is present.
    EXPECT_EQ(
        s.dump(),
        fmt::format(
            R"J({{"pi_ip":"{0}","pi_reachable":false,"zmq_port_5555_open":false,"zmq_port_5556_open":false,)J"
            R"J("master_arms":{{"left_port":"","right_port":"","left_connected":false,"right_connected":false}},)J"
            R"J("cameras":[{{"id":"forward","name":"前视/顶部全局相机 (Forward / Top Camera)","detected":true,"path":"{1}/video0"}},)J"
            R"J({{"id":"wrist_right","name":"机械臂腕部第一视角相机 (Wrist Camera)","detected":true,"path":"{1}/video2"}}],)J"
            R"J("permission_ok":false,"permission_hint":"请运行: sudo usermod -a -G dialout $USER && newgrp dialout"}})J",
            ip_, roots_.dev));

    std::filesystem::remove(roots_.dev + "/video0");
    std::filesystem::remove(roots_.dev + "/video2");
    const Json none = status(false, false, false)["cameras"];
    EXPECT_EQ(none[0]["path"], "/dev/bv_camera_forward");
    EXPECT_EQ(none[0]["detected"], false);
    EXPECT_EQ(none[1]["path"], "/dev/bv_camera_wrist_right");
    EXPECT_EQ(none[1]["detected"], false);
}

TEST_F(HardwareTest, AnyAnsweringPortMakesTheHostReachableButOnlyTheStreamPortFeedsTheCameras) {
    write_file(roots_.dev + "/video0");
    write_file(roots_.dev + "/video1");
    // Only SSH answers: the host is reachable, yet the cameras stay on the local nodes because the
    // stream port is closed.
    const Json ssh_only = status(false, false, true);
    EXPECT_EQ(ssh_only["pi_reachable"], true);
    EXPECT_EQ(ssh_only["zmq_port_5555_open"], false);
    EXPECT_EQ(ssh_only["zmq_port_5556_open"], false);
    EXPECT_EQ(ssh_only["cameras"][0]["path"], roots_.dev + "/video0");
    EXPECT_EQ(ssh_only["cameras"][1]["path"], roots_.dev + "/video1");

    // With the stream port open, both cameras report the host's stream and count as detected.
    const Json stream = status(false, true, false);
    EXPECT_EQ(stream["pi_reachable"], true);
    EXPECT_EQ(stream["zmq_port_5556_open"], true);
    EXPECT_EQ(stream["cameras"][0]["path"], "Pi ZMQ:5556 (/dev/bv_camera_forward)");
    EXPECT_EQ(stream["cameras"][1]["path"], "Pi ZMQ:5556 (/dev/bv_camera_wrist_right)");
    EXPECT_EQ(stream["cameras"][1]["detected"], true);

    EXPECT_EQ(status(true, false, false)["zmq_port_5555_open"], true);
}

TEST_F(HardwareTest, LeaderArmsAreCountedOnceEach) {
    write_file(roots_.dev + "/ttyACM0");
    make_dirs(root_ + "/some/folder");
    write_file(root_ + "/ttyS9");
    // A relative link from dev/serial/by-id back to the device node, so the by-id path exists and
    // is not a folder.
    make_link("../../ttyACM0", roots_.serial_by_id + "/usb-Leader_A-if00");
    const std::string acm0 = roots_.dev + "/ttyACM0";
    struct Case {
        std::string left, right;
        bool left_connected, right_connected;
    };
    // ttyS9 lies outside the fixture /dev, so the scan misses it, yet it counts because it exists
    // and is not a folder. In the last case, the bare ttyACM0 is relative to the working folder
    // and not found there. /dev/.. followed by the node path without its leading slash leads back
    // to the node.
    const Case cases[] = {
        {acm0, acm0, true, false},                                      // the same device counts for the left arm only
        {" " + acm0 + "\t", acm0, true, false},                         // blanks around do not make it another device
        {"", root_ + "/some/folder", false, false},                     // a folder is no serial device
        {roots_.dev + "/", root_ + "/ttyS9", false, true},              // nor is "/dev/"; a node the scan misses counts
        {roots_.serial_by_id + "/usb-Leader_A-if00", "", true, false},  // so does a link to a device
        {"  ", "\t", false, false},
        {root_ + "/missing", acm0, false, true},
        {"ttyACM0", "/dev/../" + acm0.substr(1), false, true},
    };
    for (const auto& c : cases) {
        const Json s = status(false, false, false, c.left, c.right);
        EXPECT_EQ(s["master_arms"]["left_port"], c.left);  // echoed as given
        EXPECT_EQ(s["master_arms"]["right_port"], c.right);
        EXPECT_EQ(s["master_arms"]["left_connected"], c.left_connected) << c.left;
        EXPECT_EQ(s["master_arms"]["right_connected"], c.right_connected) << c.right;
    }
}

TEST_F(HardwareTest, PiAddressIsEchoedAndHostNamesAreNotLookedUp) {
    LoopbackPort a(ip_, true), camera(ip_, true), s(ip_, true);
    const RobotPorts ports{a.port(), camera.port(), s.port()};
    const Json blanks = hardware_status("  " + ip_ + " ", "", "", roots_, ports);
    // The address comes back exactly as passed, blanks included, while the probes use the trimmed
    // form.
    EXPECT_EQ(blanks["pi_ip"], "  " + ip_ + " ");
    EXPECT_EQ(blanks["pi_reachable"], true);
    EXPECT_EQ(blanks["zmq_port_5556_open"], true);
    // All three ports listen, so the false result shows the name was never looked up.
    EXPECT_EQ(hardware_status("localhost", "", "", roots_, ports)["pi_reachable"], false);
}

TEST_F(HardwareTest, ASerialGroupMemberGetsNoHint) {
    write_script(root_ + "/bin/id", "echo 'alice dialout'");
    const Json s = status(false, false, false);
    EXPECT_EQ(s["permission_ok"], true);
    EXPECT_TRUE(s["permission_hint"].is_null());
}

TEST_F(HardwareTest, TheCommandProbesTheRobotPorts) {
    // Only the camera stream port: the other two are not listened on at this address.
    LoopbackPort camera(ip_, true, 5556);
    // The command uses the default ports, so the listener must sit on 5556 itself; the random
    // address keeps it from meeting other services on that port.
    const Reply reply = cmd_get_hardware_status(ip_, "", "");
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.value["zmq_port_5556_open"], true);
    EXPECT_EQ(reply.value["cameras"][0]["path"], "Pi ZMQ:5556 (/dev/bv_camera_forward)");
}

}  // namespace
}  // namespace borvane
