// The plain page shown instead of the interface once its process keeps
// dying. It needs no script of its own: what runs in the terminal is written
// into it by the host, and its stop is an address the host acts on itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/reply.hpp"

namespace borvane {

// Where the plain page stands, and the address of its stop.
inline constexpr std::string_view kCrashPageUri = "borvane://localhost/page-lost";
inline constexpr std::string_view kCrashStopUri = "borvane://localhost/page-lost/stop-run";

// The terminal's run as the plain page shows it.
struct CrashPageRun {
    // Empty when the run carries none.
    std::string title;
    // It has ended while no interface was there; its end waits for the next one.
    bool ended = false;
    // Its exit status, when it ended with one.
    std::optional<long long> exit_code;
};

// The run as the terminal's current run record tells it (the answer of
// pty_current_run): nothing when none runs or is owed to an interface.
std::optional<CrashPageRun> crash_page_run(const Json& current_run);

// The page for a terminal where `run` runs or has ended, or where nothing
// runs.
std::string crash_page_html(const std::optional<CrashPageRun>& run);

// Main thread: asks the host what runs in the terminal and shows the plain
// page for it.
void show_crash_page();

// Main thread: shows the plain page again, with what the terminal holds now,
// if it is the page on screen (the run in it has ended).
void refresh_crash_page();

// Main thread, from the navigation policy: whether `uri` is the plain page's
// stop, which the host then carries out (the view stays where it is).
bool take_crash_page_stop(std::string_view uri);

}  // namespace borvane
