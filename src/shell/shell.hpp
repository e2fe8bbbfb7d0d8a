// The web-view shell: one GTK window holding a WebKit view that shows the
// embedded interface. Everything GTK- or WebKit-specific stays behind this
// header.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/event_sink.hpp"
#include "core/invoke.hpp"

namespace borvane {

// What the window tells the host about itself. PageLost: the page's process
// ended; a page loaded in its place follows.
enum class WindowEvent { Destroyed, PageLost };

struct ShellHandlers {
    // Handles one invoke and answers it, whatever its name.
    std::function<void(Invoke&)> command;
    // Called on the main thread for window events.
    std::function<void(WindowEvent)> window_event;
    // Called on the main thread when the window is asked to close: whether
    // a program runs in the terminal, so that the page is asked first.
    std::function<bool()> terminal_busy;
};

// The event the page gets when the window is asked to close while a program
// runs in the terminal; the page answers with cmd_close_window, or not at all
// to keep the window.
inline constexpr const char* kWindowCloseRequested = "window-close-requested";

// Main thread: closes the window (and so ends the program) once the current
// call has returned.
void shell_close_window();

// The emitter that carries host events to every listener of the page. Safe
// to use from any thread; events reach the page in the order each thread
// emitted them.
std::shared_ptr<EventSink> shell_events();

// Initialises the window system, opens the window and runs the event loop on
// the calling thread. Exits the process with the loop's status; aborts with a
// message on standard error when the window system or the window cannot be
// set up.
[[noreturn]] void shell_run(ShellHandlers handlers, int argc, char** argv);

}  // namespace borvane
