// Worker threads for the long commands, created on first use.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace borvane {

// Work that only reads the file system gets a lane of its own, so it never
// waits behind work that runs programs or reaches the network, however long
// that takes.
enum class TaskLane { Quick, Slow };

// Queues `task` to the workers of `lane`; each lane has a handful of worker
// threads shared by the process.
void run_on_pool(TaskLane lane, std::function<void()> task);

// Lets repeats of one piece of work share runs instead of piling up workers.
// While a run for a key is going, further requests for that key wait for the
// one run that follows it, so each answer is still computed after it was asked
// for; at most one run per key goes at a time, on one worker, and every
// request is answered.
template <typename Result>
class SharedRuns {
public:
    using Work = std::function<Result()>;
    using Answer = std::function<void(Result)>;
    using Launch = std::function<void(std::function<void()>)>;

    // `work` must not throw.
    void request(const std::string& key, Work work, Answer answer, const Launch& launch) {
        {
            std::lock_guard<std::mutex> g(lock_);
            const auto it = runs_.find(key);
            if (it != runs_.end()) {
                it->second.next_work = std::move(work);
                it->second.waiting.push_back(std::move(answer));
                return;
            }
            runs_.emplace(key, Pending{});
        }
        launch([this, key, work = std::move(work), answer = std::move(answer)]() mutable {
            std::vector<Answer> answers;
            answers.push_back(std::move(answer));
            serve(key, std::move(work), std::move(answers));
        });
    }

private:
    struct Pending {
        Work next_work;
        std::vector<Answer> waiting;
    };

    void serve(const std::string& key, Work work, std::vector<Answer> answers) {
        for (;;) {
            const Result result = work();
            for (auto& a : answers) a(result);
            std::lock_guard<std::mutex> g(lock_);
            const auto it = runs_.find(key);
            if (it->second.waiting.empty()) {
                runs_.erase(it);
                return;
            }
            work = std::move(it->second.next_work);
            answers = std::move(it->second.waiting);
            it->second = Pending{};
        }
    }

    std::mutex lock_;
    std::map<std::string, Pending> runs_;
};

}  // namespace borvane
