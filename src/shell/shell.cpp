/*
 * Starts the shell: shell_run stores the handlers in the shared state, initialises GTK, installs
 * end-signal handling, claims the data folder, reads the automation switch, builds the WebKit
 * context and window, then runs the GTK loop until it quits. shell_state and shell_events hand out
 * process-wide singletons that the other parts of the shell use.
 */
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "shell/automation.hpp"
#include "shell/end_signals.hpp"
#include "shell/events.hpp"
#include "shell/shell_state.hpp"
#include "shell/window.hpp"

namespace borvane {

ShellState& shell_state() {
    // Never deleted, so it stays valid while std::exit runs exit handlers and destroys statics.
    static ShellState* s = new ShellState();  // lives as long as the process
    return *s;
}

std::shared_ptr<EventSink> shell_events() {
    // The no-op deleter makes this a non-owning handle: dropping the last copy never frees
    // emitter().
    static std::shared_ptr<EventSink> sink(&emitter(), [](EventSink*) {});
    return sink;
}

void shell_run(ShellHandlers handlers, int, char**) {
    shell_state().handlers = std::move(handlers);
    // The host takes no command-line option, so GTK is given none to obey
    // (a --display or --gtk-module would otherwise redirect or extend it).
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "Failed to initialize the window system back end (GTK): no usable display\n");
        std::fflush(stderr);
        std::abort();
    }
    on_end_signals([] {
        // Once a window exists it is destroyed; before that the loop is told to quit directly.
        if (shell_state().window) gtk_widget_destroy(shell_state().window);
        else gtk_main_quit();
    });
    claim_the_data_folder();
    const char* automation = std::getenv("BORVANE_STUDIO_AUTOMATION");
    // Only the exact value "1" turns automation on.
    shell_state().automation = automation && std::string(automation) == "1";

    std::string error;
    WebKitWebContext* ctx = make_context(error);
    if (!ctx) {
        std::fprintf(stderr, "Failed to run the application: %s\n", error.c_str());
        std::abort();
    }
    if (shell_state().automation) enable_automation(ctx);

    if (!make_window(ctx, error)) {
        std::fprintf(stderr, "Failed to set up the application: %s\n", error.c_str());
        std::abort();
    }
    gtk_main();
    // Reached once gtk_main returns after the loop was quit; the process ends with status 0.
    std::exit(0);
}

}  // namespace borvane
