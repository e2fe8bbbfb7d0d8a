// The terminal commands. The body of `pty_X` is in pty/pty_X.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/args.hpp"
#include "core/event_sink.hpp"
#include "core/reply.hpp"
#include "pty/pty_session.hpp"

namespace borvane {

// `run` is the page's own description of the run, kept with the session and
// given back by pty_current_run: a page that lost its process learns from it
// what still runs. `interactive` marks the user's interactive shell, which
// ends as a terminal's shell ends: its session gets hang-up, and what left
// the session on purpose (nohup, setsid, a tmux server) keeps running, also
// when it is stopped and when the program goes. Every other run takes
// everything it started with it.
Reply pty_spawn(const std::shared_ptr<EventSink>& events, LockedSession& session, const std::string& command,
                const std::vector<std::string>& args, const OptText& cwd, std::uint16_t rows, std::uint16_t cols,
                const OptText& run = std::nullopt, bool interactive = false);
Reply pty_write(LockedSession& session, const std::string& data);
Reply pty_resize(LockedSession& session, std::uint16_t rows, std::uint16_t cols);
// With `keep_ended`, a session whose program has already ended is left as it
// is: its output and its end stay kept for the page that comes back (the
// host's plain page offers its stop while the run may end at any moment).
Reply pty_kill(LockedSession& session, bool keep_ended = false);
Reply pty_is_running(LockedSession& session);
// While the child runs: {"session_id", "run"} (the text pty_spawn was given,
// or null), and for the first page after one that lost its process also
// "backlog", the session's newest output (see OutputBacklog), and
// "backlog_from_start", whether that output begins with the session's first;
// otherwise null. A run that ended while the page was away is answered too,
// with its "exit_code".
// With `take_output` false the output stays kept for the page that comes
// next (the host's own plain page asks only what runs).
Reply pty_current_run(const std::shared_ptr<EventSink>& events, LockedSession& session, bool take_output = true);

}  // namespace borvane
