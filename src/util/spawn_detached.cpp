#include "util/spawn_detached.hpp"

#include "util/errors.hpp"
#include "util/child_env.hpp"
#include "util/spawn_attributes.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace borvane {

bool spawn_detached(const std::vector<std::string>& argv, std::string& error, DetachedEnvironment environment) {
    std::vector<std::string> argv_text = argv;
    std::vector<char*> cargv = exec_pointers(argv_text);

    std::vector<std::string> env;
    std::vector<char*> envp;
    if (environment == DetachedEnvironment::Child) {
        env = child_environment();
        envp = exec_pointers(env);
    }

    // Libraries in this process open descriptors without close-on-exec; none
    // of them is the started program's business.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    CleanSignalAttributes attr;
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, cargv[0], &actions, attr.get(), cargv.data(),
                          environment == DetachedEnvironment::Child ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = os_error_text(rc);
        return false;
    }
    auto reap = [pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    };
    try {
        std::thread(reap).detach();
    } catch (const std::system_error&) {
        // The program runs; without a thread to reap it the zombie stays
        // until this process ends, which is better than reporting a failure
        // for a program that was started.
    }
    return true;
}

}  // namespace borvane
