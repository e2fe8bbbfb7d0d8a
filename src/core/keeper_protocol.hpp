// What the program and its session keeper (src/keeper) say to each other.
// The keeper is the parent of every terminal run and their children's
// reaper of last resort, so each process a run starts stays its descendant
// however it leaves the run's session; it ends them all when asked, and when
// the program is gone. The two speak over a packet socket, each note whole;
// a run's start also carries descriptors: the terminal's slave side, a file
// holding the run's description and the program's current folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace borvane::keeper {

// The keeper's socket is this descriptor in the keeper.
inline constexpr int kSocketFd = 3;
// What `ps` and `pkill -f` see of the keeper: a name of its own, nothing of
// the program's command line.
inline constexpr const char* kName = "borvane-keeper";

enum class Kind : std::uint32_t {
    Hello = 1,    // keeper: ready; `value` its process id
    Spawn,        // program: start run `run`, reaching `value` (a Reach); descriptors: slave, description, folder
    Spawned,      // keeper: run `run` started; `value` its process id
    SpawnFailed,  // keeper: it could not start; `value` the stage, `detail` the errno
    Exited,       // keeper: run `run`'s program has exited; `value` its exit code. Not yet reaped.
    End,          // program: end every process left of run `run`
    Ended,        // keeper: answer to End, once none is alive
    Reap,         // program: reap run `run`'s program once it has exited; the run is forgotten
    Reaped,       // keeper: answer to Reap; `value` the exit code
};

struct Note {
    Kind kind{};
    std::uint32_t request = 0;  // a question's number, repeated in its answer
    std::uint64_t run = 0;      // the program's own number for a run, never reused
    std::int64_t value = 0;
    std::int64_t detail = 0;
};

// How far a run reaches: what the keeper ends when the run ends, is stopped,
// or when the program is gone.
enum class Reach : std::int64_t {
    // Everything the run started, wherever it went (a workflow script's
    // helpers and services may hold the arms' ports). Its program gets the
    // interrupt should the keeper die.
    Everything = 0,
    // Only its terminal session, which gets hang-up, as a terminal's shell
    // ends: what left the session on purpose (nohup, setsid, a tmux server,
    // daemons) keeps running, and never comes below the keeper. Its program
    // gets hang-up should the keeper die. The user's interactive shell.
    Session = 1,
};

// Where starting a run's program failed.
// kVanished: it ended before it could say whether it started.
enum Stage : int { kExec, kSetsid, kControllingTerminal, kStreams, kFolder, kFork, kVanished };

// A run's description: the folder to start in (none when empty), the
// argument list, the environment and the paths exec tries in turn. Each text
// ends with a NUL; each list is preceded by its length as a text.
struct RunSpec {
    std::string folder;
    std::vector<std::string> argv;
    std::vector<std::string> envp;
    std::vector<std::string> candidates;
};

inline std::string encode(const RunSpec& spec) {
    std::string out;
    auto text = [&out](std::string_view t) {
        out += t;
        out += '\0';
    };
    text(spec.folder);
    for (const auto* list : {&spec.argv, &spec.envp, &spec.candidates}) {
        text(std::to_string(list->size()));
        for (const auto& item : *list) text(item);
    }
    return out;
}

// False when `bytes` is not a whole description.
inline bool decode(std::string_view bytes, RunSpec& spec) {
    auto next = [&bytes](std::string& into) {
        const auto end = bytes.find('\0');
        if (end == std::string_view::npos) return false;
        into.assign(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
        return true;
    };
    if (!next(spec.folder)) return false;
    for (auto* list : {&spec.argv, &spec.envp, &spec.candidates}) {
        std::string count;
        if (!next(count) || count.empty() || count.size() > 9 ||
            count.find_first_not_of("0123456789") != std::string::npos)
            return false;
        // Every item takes a byte at least.
        const unsigned long n = std::stoul(count);
        if (n > bytes.size()) return false;
        list->resize(n);
        for (auto& item : *list)
            if (!next(item)) return false;
    }
    return !spec.argv.empty() && !spec.candidates.empty() && bytes.empty();
}

}  // namespace borvane::keeper
