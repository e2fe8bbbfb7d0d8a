// What the parts of the shell share: the program's handlers and the one
// window. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/shell.hpp"

namespace borvane {

struct ShellState {
    ShellHandlers handlers;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool automation = false;
    // The interface is loaded in a living page process and can answer.
    bool page_up = false;
};

// Lives as long as the process.
ShellState& shell_state();

}  // namespace borvane
