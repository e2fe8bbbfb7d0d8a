// Finding and ending the processes below the keeper. The keeper is a child
// subreaper: whatever a run starts stays below it, however it leaves the
// run's session (setsid, a double fork), because an orphan is handed to the
// keeper and not to init.
#pragma once

#include <sys/types.h>

#include <set>

namespace borvane::keeper {

// Sends the kill signal to every live process below the keeper but those in
// the trees of `spared` (the programs of other runs), again and again until
// none is left alive (a process may fork while it is being ended), and reaps
// the ended ones that are the keeper's own children but for `leaders` (run
// programs whose status the program has not taken yet).
void end_descendants(const std::set<pid_t>& spared, const std::set<pid_t>& leaders);

// Hangs up session `sid`, as a terminal's hang-up does: every live member
// gets hang-up, then continue (a stopped job hears it too). Those that
// ignore it go on.
void hang_up_session(pid_t sid);

// Reaps the keeper's children that have ended, but for `leaders`.
void reap_orphans(const std::set<pid_t>& leaders);

}  // namespace borvane::keeper
