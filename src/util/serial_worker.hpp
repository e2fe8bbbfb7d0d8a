// One thread of its own that runs jobs one after another in the order they
// were posted.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace borvane {

class SerialWorker {
public:
    SerialWorker() = default;
    // Drops what still waits and waits for the job that runs.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Queues `job` behind every job posted before it. The thread starts with
    // the first job; throws std::system_error when it cannot be started.
    // After close() jobs are dropped unrun.
    void post(std::function<void()> job);
    // Drops what still waits and refuses later jobs; the job that runs ends
    // normally. The thread itself lives on until destruction: children it
    // started get their parent-death signal when it ends.
    void close();

private:
    void run();

    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool closed_ = false;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace borvane
