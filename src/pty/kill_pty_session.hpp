// The stop sequence every stop of the terminal session goes through.
#pragma once

#include <sys/types.h>

#include <string>

#include "pty/pty_session.hpp"

namespace borvane {

// The caller holds the state lock. Makes the session no longer current, sends
// the child interrupt and end-of-file, gives it four checks 30 ms apart to
// end, then hangs up and kills it with its process group; finally ends every
// process the child started that is still alive, in its session or out of
// it, and reaps the child. Reports nothing and always leaves `session` empty.
void kill_pty_session(PtySession& session);

// Takes the session's lock and stops it as above: what a window that is gone,
// a page that was lost and a restart all do.
void stop_pty_session(LockedSession& session);

// Sends the kill signal to every process whose session id is `sid` until
// none is left alive. `proc_root` is the process file system ("/proc").
// What is left of a run whose keeper was lost: only its session finds it
// then.
void end_session_processes(pid_t sid, const std::string& proc_root = "/proc");

// Hangs up session `sid` as a terminal's hang-up does: hang-up, then
// continue, to every live member; those that ignore it go on. What is left
// of the interactive shell whose keeper was lost.
void hang_up_session_processes(pid_t sid, const std::string& proc_root = "/proc");

}  // namespace borvane
