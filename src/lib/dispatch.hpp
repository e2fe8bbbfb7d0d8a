// The command table and its dispatch.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/app_state.hpp"
#include "core/event_sink.hpp"
#include "core/invoke.hpp"
#include "core/reply.hpp"

namespace borvane {

// What the commands need from the shell.
class CommandHost {
public:
    virtual ~CommandHost() = default;
    virtual AppState& state() = 0;
    virtual std::shared_ptr<EventSink> events() = 0;
    // Runs `task` on a worker thread of the shared pool.
    virtual void run_task(std::function<void()> task) = 0;
    // Runs `task`, which only reads the file system, where nothing slow can
    // hold it up.
    virtual void run_quick_task(std::function<void()> task) { run_task(std::move(task)); }
    // Runs `task` on the terminal commands' own worker, after every terminal
    // task queued before it.
    virtual void run_terminal(std::function<void()> task) = 0;
    // Closes the window once the current command has answered, as the
    // window's own close button would once the page agreed.
    virtual void close_window() {}
};

// Answers the invoke once: at once, or from a task; a name that is not in the
// table gets the error answer of an unknown command.
void dispatch_command(CommandHost& host, Invoke& invoke);

// The answer to a name that is not in the table. A NUL byte in the name is
// shown as \u{0}: the answer text travels as a C string.
std::string unknown_command_text(const std::string& name);

}  // namespace borvane
