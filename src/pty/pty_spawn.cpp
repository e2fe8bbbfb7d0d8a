/*
 * Replaces whatever the session ran with a new command on a fresh terminal pair, all under the
 * session lock. It stops the old session, takes the next run id, opens the pair, starts the child
 * and splits the master into a reader and a writer. Only when both exist does it store the writer,
 * the master, the description and the child in the session. It then begins the backlog and starts
 * the reader with the child's exit event.
 */
#include <algorithm>

#include <fmt/format.h>

#include "pty/pty_commands.hpp"
#include "pty/kill_pty_session.hpp"
#include "pty/output_backlog.hpp"
#include "pty/pty_child.hpp"
#include "pty/pty_pair.hpp"
#include "pty/pty_reader.hpp"
#include "pty/session_env.hpp"

namespace borvane {

Reply pty_spawn(const std::shared_ptr<EventSink>& events, LockedSession& locked, const std::string& command,
                const std::vector<std::string>& args, const OptText& cwd, std::uint16_t rows, std::uint16_t cols,
                const OptText& run, bool interactive) {
    std::lock_guard<std::mutex> lock(locked.lock);
    PtySession& session = locked.session;

    kill_pty_session(session);
    // fetch_add returns the old count, so a counter at 3 becomes 4 and id is 4.
    const std::uint64_t id = session.generation->fetch_add(1) + 1;

    std::string error;
    // These floors are 10 rows and 40 columns, higher than a resize's, so 3x20 opens as 10x40.
    auto pair = open_pty_pair(std::max<std::uint16_t>(rows, 10), std::max<std::uint16_t>(cols, 40), error);
    if (!pair) return Reply::failure(fmt::format("Failed to open PTY: {}", error));

    const CommandSpec spec{command, args, session_working_folder(cwd), session_environment(cwd),
                           interactive ? keeper::Reach::Session : keeper::Reach::Everything};
    auto child = PtyChild::spawn(spec, pair->slave.get(), error);
    if (!child) return Reply::failure(fmt::format("Failed to spawn command '{}': {}", command, error));

    // Past this point a failure must not leave a running child nobody
    // stops or reaps.
    auto reader = pair->master->clone_reader(error);
    if (!reader) {
        child->abandon();
        return Reply::failure(fmt::format("Failed to clone reader: {}", error));
    }
    auto writer = pair->master->take_writer(error);
    if (!writer) {
        child->abandon();
        return Reply::failure(fmt::format("Failed to take writer: {}", error));
    }

    session.writer = std::move(writer);
    session.master = std::move(pair->master);
    session.run = run;
    // Taken while `child` is still local; after the move below it is reachable only under the
    // slot's lock.
    UniqueFd exited = child->exit_event();
    const std::uint64_t run_id = child->run();
    {
        std::lock_guard<std::mutex> slot(session.child->lock);
        session.child->child = std::move(child);
    }
    session.output->begin(id);
    start_pty_reader({events, std::move(*reader), session.generation, session.child, id, session.output,
                      std::move(exited), run_id});
    // From here only the child (and what it starts) holds the slave, so the
    // reader sees the end of output once they are gone.
    pair->slave.reset();
    return Reply::success();
}

}  // namespace borvane
