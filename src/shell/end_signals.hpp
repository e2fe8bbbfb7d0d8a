// The signals that end the program: logging out, closing the terminal the
// program was started from, Ctrl+C there or a plain kill. Each ends it as
// closing the window does, so the terminal's program is told to stop and its
// session ends with it. No question is asked: nobody may be there to answer.
#pragma once

#include <functional>

namespace borvane {

// Calls `end` on the default main context whenever SIGTERM, SIGHUP or SIGINT
// arrives; once installed, none of them ends the process by itself.
void on_end_signals(std::function<void()> end);

}  // namespace borvane
