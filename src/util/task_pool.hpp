// A small multi-threaded pool for the long commands, created on first use.
#pragma once

#include <functional>

namespace borvane {

// Queues `task` to one of a handful of worker threads shared by the process.
void run_on_pool(std::function<void()> task);

}  // namespace borvane
