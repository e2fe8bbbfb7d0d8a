// The page extension (src/page), built into this binary and written at start
// to a folder of this run's own, from which WebKit loads it into the page's
// web process. The binary stays one file (an update replaces it whole), and
// the extension always matches the host that speaks to it.
#pragma once

#include <string>

namespace borvane {

// Writes the extension to a new private folder (mode 0700, a name nobody
// could have chosen before) in the user's runtime folder and returns the
// folder, or an empty string and why not in `error`. The folder goes at exit;
// folders left by runs that ended without exiting (a crash, a restart into an
// update) go at the next start.
std::string write_page_extension(std::string& error);

}  // namespace borvane
