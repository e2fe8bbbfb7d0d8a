/*
 * Runs posted jobs one at a time on a thread that the first post() starts, and shares a
 * mutex-guarded queue with run(). close() empties the queue and makes post() refuse work. The
 * destructor then sets ending_ and wakes run(), which returns on the empty queue, and joins it.
 */
#include "util/serial_worker.hpp"

namespace borvane {

SerialWorker::~SerialWorker() {
    close();
    {
        std::lock_guard<std::mutex> g(lock_);
        ending_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void SerialWorker::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (closed_) return;
        if (!thread_.joinable()) thread_ = std::thread(&SerialWorker::run, this);
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

void SerialWorker::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> g(lock_);
        closed_ = true;
        // Swapping the queue out lets the dropped jobs be destroyed after the lock is released.
        dropped.swap(jobs_);
    }
    ready_.notify_one();
}

void SerialWorker::run() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> g(lock_);
            ready_.wait(g, [this] { return ending_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace borvane
