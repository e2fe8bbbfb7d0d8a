/*
 * Keeps two process-wide pools of detached worker threads, one per lane, and creates each pool on
 * the first task sent to it. run_on_pool picks the pool. push appends the task to a mutex-guarded
 * queue and wakes one worker, which takes tasks from the front. Workers never exit and the pools
 * are never deleted, so the this captured by each thread stays valid.
 */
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

void run_on_pool(TaskLane lane, std::function<void()> task) {
    // Detached workers live as long as the process; the pools are never destroyed.
    static const unsigned threads = std::max(4u, std::thread::hardware_concurrency());
    if (lane == TaskLane::Quick) {
        static TaskPool* quick = new TaskPool(threads);
        quick->push(std::move(task));
    } else {
        static TaskPool* slow = new TaskPool(threads);
        slow->push(std::move(task));
    }
}

}  // namespace borvane
