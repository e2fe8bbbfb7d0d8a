// The one door from other threads into GTK.
#pragma once

#include <functional>

namespace borvane {

// Runs `fn` on the main thread (the thread of the default main context),
// after what was queued before it. Safe to call from any thread.
void on_main_thread(std::function<void()> fn);

// True on the thread that runs the window's main loop.
bool on_main_thread_now();

}  // namespace borvane
