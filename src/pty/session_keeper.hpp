// The keeper: a small process that outlives the program and ends what is left
// of the terminal's sessions once the program is gone, however it went (the
// kill signal, a crash). The stop sequence never runs then, and a job in a
// process group of its own that ignores hang-up, interrupt and terminate
// would otherwise live on holding the serial ports.
#pragma once

#include <sys/types.h>

namespace borvane {

// Forks the keeper; called once, first thing. Without a keeper (it could not
// be started, or tests that never start one) the calls below do nothing.
void start_session_keeper();

// The session `sid` (its leader's process id) runs: the keeper ends its
// processes should the program go away.
void keeper_watch(pid_t sid);

// The session `sid` has been stopped, before its leader is reaped: its id
// may be given to a stranger from then on, so the keeper forgets it.
void keeper_release(pid_t sid);

}  // namespace borvane
