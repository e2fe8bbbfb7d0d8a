// Starting a child on the slave side: everything it needs (argument and
// environment lists, the candidate paths of the program, the folder) is
// worked out here; the session keeper starts it (see session_keeper.hpp).
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <string_view>

#include "pty/pty_child.hpp"
#include "pty/pty_pair.hpp"
#include "pty/session_keeper.hpp"
#include "util/child_env.hpp"
#include "util/errors.hpp"

namespace borvane {

namespace {

std::string failure_text(int stage, int err) {
    const std::string reason = os_error_text(err);
    switch (stage) {
        case keeper::kSetsid:
            return "cannot start a new session: " + reason;
        case keeper::kControllingTerminal:
            return "cannot take the terminal: " + reason;
        case keeper::kStreams:
            return "cannot attach the terminal: " + reason;
        case keeper::kFolder:
            return "cannot enter the working folder: " + reason;
        case keeper::kFork:
            return "cannot start a process: " + reason;
        case keeper::kVanished:
            return "the program ended before it could start";
        default:
            return reason;
    }
}

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// Every child's environment with `sets` applied; SHELL comes from the
// user's account entry when the host's environment has none.
std::vector<std::string> session_child_environment(const std::vector<std::pair<std::string, std::string>>& sets) {
    std::vector<std::string> env = child_environment();
    auto put = [&env](const std::string& name, const std::string& value) {
        std::string entry = name + "=" + value;
        for (auto& existing : env) {
            if (name_of(existing) == name) {
                existing = std::move(entry);
                return;
            }
        }
        env.push_back(std::move(entry));
    };
    bool has_shell = false;
    for (const auto& e : env) has_shell = has_shell || name_of(e) == "SHELL";
    if (!has_shell) {
        struct passwd pw {};
        struct passwd* found = nullptr;
        char buf[4096];
        if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_shell)
            put("SHELL", found->pw_shell);
    }
    for (const auto& [name, value] : sets) put(name, value);
    return env;
}

// Where exec will look for the program, in order, as execvp would.
std::vector<std::string> program_candidates(const std::string& program, const std::vector<std::string>& env) {
    if (program.find('/') != std::string::npos) return {program};
    std::string_view path = "/usr/bin:/bin";
    for (const auto& e : env)
        if (name_of(e) == "PATH") path = std::string_view(e).substr(5);
    std::vector<std::string> out;
    while (true) {
        const auto colon = path.find(':');
        const std::string_view dir = path.substr(0, colon);
        out.push_back(dir.empty() ? program : std::string(dir) + "/" + program);
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    return out;
}

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

}  // namespace

std::unique_ptr<PtyChild> PtyChild::spawn(const CommandSpec& spec, int slave, std::string& error) {
    bool nul = has_nul(spec.program) || (spec.cwd && has_nul(*spec.cwd));
    for (const auto& a : spec.args) nul = nul || has_nul(a);
    for (const auto& [k, v] : spec.env) nul = nul || has_nul(k) || has_nul(v);
    if (nul) {
        error = "nul byte found in provided data";
        return nullptr;
    }

    keeper::RunSpec run;
    run.folder = spec.cwd.value_or("");
    run.argv.push_back(spec.program);
    run.argv.insert(run.argv.end(), spec.args.begin(), spec.args.end());
    run.envp = session_child_environment(spec.env);
    run.candidates = program_candidates(spec.program, run.envp);
    // The keeper has a folder of its own: without one given, the program
    // starts in ours, as it would if we had started it.
    UniqueFd here;
    if (!spec.cwd) here.reset(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    SpawnRefusal refusal;
    auto started = keeper_spawn(run, spec.reach, slave, here.get(), refusal);
    if (!started) {
        error = refusal.stage >= 0 ? failure_text(refusal.stage, refusal.err) : refusal.text;
        return nullptr;
    }
    return std::make_unique<PtyChild>(started->run, started->pid);
}

}  // namespace borvane
