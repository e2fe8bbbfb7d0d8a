// The doors from other threads into a thread that runs a main loop: the
// window's (GTK) and the event socket's.
#pragma once

#include <glib.h>

#include <functional>

namespace borvane {

// Runs `fn` on the main thread (the thread of the default main context),
// after what was queued before it. Safe to call from any thread.
void on_main_thread(std::function<void()> fn);

// Runs `fn` on the thread that runs `context`, the same way.
void on_context_thread(GMainContext* context, std::function<void()> fn);

// True on the thread that runs the window's main loop.
bool on_main_thread_now();

}  // namespace borvane
