// The hardware check against a robot host whose ports never answer: the three
// probes run side by side, so one check should cost about one connect
// time-out, not three. The silent host is a set of loopback listeners whose
// accept queues are full, so further connection attempts go unanswered.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "env/get_hardware_status.hpp"
#include "tests/support/fixture_tree.hpp"

using namespace borvane;

namespace {

sockaddr_in address(const std::string& ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

// A listener that never accepts, with its one-place queue filled.
struct SilentPort {
    int listener = -1;
    std::vector<int> fillers;
    std::uint16_t port = 0;

    explicit SilentPort(const std::string& ip) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = address(ip, 0);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 0) != 0) {
            throw std::runtime_error("listen");
        }
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        for (int i = 0; i < 3; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers.push_back(fd);
        }
        ::usleep(50000);  // let the handshakes that can complete do so
    }
    ~SilentPort() {
        for (int fd : fillers) ::close(fd);
        ::close(listener);
    }
};

template <typename F>
double ms(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    std::random_device rd;
    const std::string ip = fmt::format("127.{}.{}.{}", 1 + rd() % 250, rd() % 256, 1 + rd() % 250);
    SilentPort a(ip), b(ip), c(ip);
    testing::TempDir tmp("borvane-bench");
    const DeviceRoots roots{tmp.path(), tmp.path() + "/by-id"};

    const double one = ms([&] { probe_tcp_port(ip, a.port); });
    fmt::print("hardware status against a silent host on {} (connect time-out {} ms)\n", ip, kProbeTimeout.count());
    fmt::print("  one probe             {:8.1f} ms\n", one);
    bool reachable = true;
    for (int i = 0; i < 5; ++i) {
        const double t = ms([&] {
            reachable = hardware_status(ip, "", "", roots, {a.port, b.port, c.port})["pi_reachable"];
        });
        fmt::print("  whole check, round {}  {:8.1f} ms{}\n", i + 1, t, reachable ? "  (host answered!)" : "");
    }
    return 0;
}
