#include "updater/restart_app.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "updater/update_download.hpp"
#include "updater/updater_commands.hpp"
#include "util/paths.hpp"
#include "util/spawn_detached.hpp"

namespace borvane {

namespace {

std::string running_executable() {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
    buf.resize(static_cast<std::size_t>(n));
    // An installer that replaced the file leaves the kernel's link naming the
    // old, deleted one; the new file at the same path is the one to start.
    constexpr std::string_view deleted = " (deleted)";
    if (buf.ends_with(deleted)) {
        std::string path = buf.substr(0, buf.size() - deleted.size());
        if (path_exists(path)) return path;
    }
    return buf;
}

std::vector<std::string> own_arguments() {
    std::vector<std::string> args;
    const auto cmdline = read_file("/proc/self/cmdline");
    if (!cmdline) return args;
    std::size_t start = 0;
    while (start < cmdline->size()) {
        std::size_t end = cmdline->find('\0', start);
        if (end == std::string::npos) end = cmdline->size();
        args.push_back(cmdline->substr(start, end - start));
        start = end + 1;
    }
    if (!args.empty()) args.erase(args.begin());
    return args;
}

}  // namespace

RestartPlan restart_plan() {
    RestartPlan plan;
    const char* image = std::getenv("APPIMAGE");
    plan.program = image && *image ? image : running_executable();
    plan.args = own_arguments();
    return plan;
}

void restart_process(const std::function<void()>& stop_terminal) {
    // The terminal's program ends with this process, whatever signals it
    // ignores: nothing after the restart could stop it any more.
    stop_terminal();
    // No exit handler runs below: a download cut off here is removed now.
    abandon_update_downloads();
    RestartPlan plan = restart_plan();
    if (!plan.program.empty()) {
        // A name without a slash is a file here, not a program to look up on PATH.
        if (plan.program.find('/') == std::string::npos) plan.program = "./" + plan.program;
        std::vector<std::string> argv{plan.program};
        argv.insert(argv.end(), plan.args.begin(), plan.args.end());
        std::string ignored;
        spawn_detached(argv, ignored, DetachedEnvironment::Same);
    }
    std::fflush(nullptr);
    // No exit handlers: a download or a terminal reader may still be running
    // on other threads, and library clean-up (OpenSSL's among them) would
    // pull state from under them.
    ::_exit(0);
}

Reply cmd_restart_app(const std::function<void()>& stop_terminal) { restart_process(stop_terminal); }

}  // namespace borvane
