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
    // The page's extension took its event socket: host events reach it.
    bool events_reach_page = false;
    // The page said that it listens for the window's close question.
    bool close_listened = false;

    // Only a page that will hear the close question may hold the close for it.
    bool page_hears_close() const { return events_reach_page && close_listened; }
    // A new document (or none) has said nothing yet.
    void page_gone() { page_up = events_reach_page = close_listened = false; }
};

// Lives as long as the process.
ShellState& shell_state();

}  // namespace borvane
