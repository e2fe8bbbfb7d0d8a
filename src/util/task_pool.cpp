#include "util/task_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace borvane {

namespace {

class TaskPool {
public:
    explicit TaskPool(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) {
            std::thread([this] { work(); }).detach();
        }
    }

    void push(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> g(lock_);
            queue_.push_back(std::move(task));
        }
        ready_.notify_one();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> g(lock_);
                ready_.wait(g, [this] { return !queue_.empty(); });
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace

void run_on_pool(std::function<void()> task) {
    // Detached workers live as long as the process; the pool is never destroyed.
    static TaskPool* pool = new TaskPool(std::max(4u, std::thread::hardware_concurrency()));
    pool->push(std::move(task));
}

}  // namespace borvane
