#include "shell/end_signals.hpp"

#include <glib-unix.h>
#include <signal.h>

namespace borvane {

void on_end_signals(std::function<void()> end) {
    // Kept for the life of the process, as the sources are.
    auto* kept = new std::function<void()>(std::move(end));
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        g_unix_signal_add(
            sig,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_CONTINUE;
            },
            kept);
    }
}

}  // namespace borvane
