// Small helpers for tests that build folder trees, fake programs and git
// repositories on disk. TempDir and ScopedEnv come from tls_server.hpp.
#pragma once

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tls_server.hpp"
#include "util/run_program.hpp"

namespace borvane::testing {

// `path` with every link resolved.
inline std::string canonical(const std::string& path) {
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) throw std::runtime_error("realpath failed: " + path);
    return buf;
}

// Writes `content` to `path`, making the folders above it.
inline void write_file(const std::string& path, const std::string& content = "") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline void make_dirs(const std::string& path) { std::filesystem::create_directories(path); }

// A link at `link` pointing to `target`, making the folders above the link.
inline void make_link(const std::string& target, const std::string& link) {
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    if (::symlink(target.c_str(), link.c_str()) != 0) throw std::runtime_error("symlink failed: " + link);
}

// An executable shell script at `path`.
inline void write_script(const std::string& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
}

// Changes the current folder for a scope.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir) : old_(std::filesystem::current_path().string()) {
        if (::chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed: " + dir);
    }
    ~ScopedCwd() { (void)::chdir(old_.c_str()); }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::string old_;
};

// Runs git with a fixed identity and no user or system configuration;
// throws when it fails, so a broken fixture shows at once.
inline std::string git(const std::string& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"-C", dir, "-c", "user.name=Fixture", "-c", "user.email=fixture@localhost", "-c",
                               "init.defaultBranch=main", "-c", "commit.gpgsign=false"});
    const ProgramRun run = run_program("git", args);
    if (!run.succeeded()) throw std::runtime_error("git failed: " + run.err);
    return run.out;
}

// A real python3 of the system.
inline std::string system_python() {
    for (const char* p : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
        if (::access(p, X_OK) == 0) return p;
    }
    throw std::runtime_error("no python3 found");
}

// Polls `done` until it holds or `seconds` have passed; whether it held.
template <typename Condition>
bool wait_until(Condition done, int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Whether process `pid` has ended (a zombie waiting for its reaper counts).
inline bool process_gone(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace borvane::testing
