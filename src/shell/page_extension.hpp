// The page extension (src/page), built into this binary and written at start
// to a folder of this run's own, from which WebKit loads it into the page's
// web process. The binary stays one file (an update replaces it whole), and
// the extension always matches the host that speaks to it.
#pragma once

#include <string>
#include <vector>

namespace borvane {

// The folders the extension may go in, best first: the user's runtime
// folder, the user's cache folder (where GLib looks when there is no runtime
// folder), the temporary folder. A relative or empty XDG_RUNTIME_DIR, TMPDIR
// or HOME counts as unset (the account's home then comes from the password
// database): never a folder relative to where the program was started.
std::vector<std::string> page_extension_roots();

// Writes the extension to a new private folder (mode 0700, a name nobody
// could have chosen before) in the first of page_extension_roots() that takes
// it and lets programs run from it, and returns the folder, or an empty
// string and why not in `error`. The folder goes at exit; folders left by
// runs that ended without exiting (a crash, a restart into an update) go at
// the next start.
std::string write_page_extension(std::string& error);

}  // namespace borvane
