#include "util/spawn_detached.hpp"

#include "util/spawn_attributes.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace borvane {

bool spawn_detached(const std::vector<std::string>& argv, std::string& error) {
    std::vector<char*> cargv;
    cargv.reserve(argv.size() + 1);
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);

    CleanSignalAttributes attr;
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, cargv[0], nullptr, attr.get(), cargv.data(), environ);
    if (rc != 0) {
        error = std::strerror(rc);
        return false;
    }
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace borvane
