// A throw-away HTTPS server on loopback for GoogleTest files of any folder.
//
// It runs tests/support/tls_fixture.py (see its top for the serving options)
// as a child process and stops it when the object goes away:
//
//     TempDir dir;
//     TlsServer server(dir.path(), {"--files", dir.path() + "/www", "--status", "404"});
//     ScopedEnv ca("SSL_CERT_FILE", server.ca_file());
//     ... http_perform({.url = server.url("/studio/latest.json")}, ...)
//
// The certificates live in the given folder (made on first use); two servers
// started with the same folder share one certificate authority. The test
// executable needs TEST_SOURCE_DIR, which the build defines for every test.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/scratch.hpp"

namespace borvane::testing {

inline std::string tls_fixture_script() { return std::string(TEST_SOURCE_DIR) + "/tests/support/tls_fixture.py"; }

namespace detail {

// Starts python3 with the fixture and `args`; returns its pid and the read
// end of its stdout.
inline pid_t start_fixture(const std::vector<std::string>& args, int& out_fd) {
    std::vector<std::string> argv{"python3", "-u", tls_fixture_script()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The server must not outlive a test process that dies early.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(fds[1], STDOUT_FILENO);
        ::execvp(cargv[0], cargv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    out_fd = fds[0];
    return pid;
}

inline std::string read_line(int fd) {
    std::string line;
    char c;
    for (;;) {
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        line += c;
    }
    return line;
}

inline void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace detail

// Makes the certificate authority and server certificate in `dir` (once) and
// returns the path of the authority's certificate.
inline std::string make_test_ca(const std::string& dir) {
    int fd = -1;
    pid_t pid = detail::start_fixture({"--dir", dir, "--make-certs"}, fd);
    std::string ca = detail::read_line(fd);
    ::close(fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || ca.empty())
        throw std::runtime_error("making the test certificates failed");
    return ca;
}

class TlsServer {
public:
    // `cert_dir` holds (or receives) the certificates; `args` are the serving
    // options of tls_fixture.py, e.g. {"--files", root} or
    // {"--handler", file + ":Class"}.
    TlsServer(std::string cert_dir, const std::vector<std::string>& args, std::string host = "127.0.0.1")
        : cert_dir_(std::move(cert_dir)), host_(std::move(host)) {
        std::vector<std::string> all{"--dir", cert_dir_, "--host", host_};
        all.insert(all.end(), args.begin(), args.end());
        int fd = -1;
        pid_ = detail::start_fixture(all, fd);
        std::string line = detail::read_line(fd);
        ::close(fd);
        try {
            port_ = std::stoi(line);
        } catch (...) {
            detail::stop(pid_);
            throw std::runtime_error("the test HTTPS server did not start");
        }
    }
    ~TlsServer() { detail::stop(pid_); }
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    int port() const { return port_; }
    std::string ca_file() const { return cert_dir_ + "/ca.pem"; }
    // "https://127.0.0.1:PORT" followed by `path` (which should start with '/').
    std::string url(const std::string& path = "/") const {
        return "https://" + host_ + ":" + std::to_string(port_) + path;
    }

private:
    std::string cert_dir_;
    std::string host_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A clear-text port on loopback that only notes whether anyone connected:
// where a redirect must not lead. It never answers.
class PlainListener {
public:
    PlainListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(a.sin_port);
    }
    ~PlainListener() { ::close(fd_); }
    PlainListener(const PlainListener&) = delete;
    PlainListener& operator=(const PlainListener&) = delete;

    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Whether a connection has come in (the kernel queues it even unaccepted).
    bool was_connected() {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return false;
        ::close(c);
        return true;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The JSON lines of a fixture's --sent-log once `count` of them are there
// (a generous deadline; empty when they never came).
inline std::vector<std::string> wait_for_lines(const std::string& file, std::size_t count) {
    for (int i = 0; i < 6000; ++i) {
        std::vector<std::string> lines;
        if (FILE* f = std::fopen(file.c_str(), "r")) {
            char buf[4096];
            while (std::fgets(buf, sizeof buf, f)) lines.emplace_back(buf);
            std::fclose(f);
        }
        if (lines.size() >= count) return lines;
        ::usleep(10000);
    }
    return {};
}

}  // namespace borvane::testing
