// Command hosts for tests and benchmarks that go through the dispatcher.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/app_state.hpp"
#include "lib/dispatch.hpp"
#include "util/serial_worker.hpp"
#include "util/task_pool.hpp"

namespace borvane::testing {

// Drops every event.
class NullSink final : public EventSink {
public:
    void emit(std::string_view, std::string) override {}
};

// Runs commands where the application does: the worker lanes of the pool,
// and the terminal commands on a worker of their own.
class PoolHost final : public CommandHost {
public:
    AppState& state() override { return state_; }
    std::shared_ptr<EventSink> events() override { return sink_; }
    void run_task(std::function<void()> task) override { run_on_pool(TaskLane::Slow, std::move(task)); }
    void run_quick_task(std::function<void()> task) override { run_on_pool(TaskLane::Quick, std::move(task)); }
    void run_terminal(std::function<void()> task) override { terminal_.post(std::move(task)); }

private:
    AppState state_ = make_app_state();
    std::shared_ptr<EventSink> sink_ = std::make_shared<NullSink>();
    SerialWorker terminal_;
};

}  // namespace borvane::testing
