// The one window: its web context and view, what happens when the page's
// process is lost, and the claim on the data folder that keeps it single.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace borvane {

// Ends this start when another program already runs on the same data folder
// (after asking it to show its window). A restarted program waits for the
// one it replaces to go away.
void claim_the_data_folder();

// The web context with its data and cache folders, the application's scheme
// and the page extension; null with `error` set when it cannot be created.
WebKitWebContext* make_context(std::string& error);

// Opens the window with the interface loaded; false with `error` set when the
// window cannot be created.
bool make_window(WebKitWebContext* ctx, std::string& error);

}  // namespace borvane
