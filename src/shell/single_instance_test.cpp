/*
 * Tests claim_instance and answer_instance_requests inside one process, with threads as the
 * running program and the later start: forwarding to a holder that answers, a NoAnswer report
 * after the patience, and takeover once the holder lets go. flock locks belong to open file
 * descriptions, so a second open of the lock file in the same process conflicts as another process
 * would.
 */
#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/scratch.hpp"

namespace borvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = InstanceClaim::Outcome;

class SingleInstance : public ::testing::Test {
protected:
    testing::TempDir scratch_{"instance"};
    fs::path root_ = scratch_.path();
};

bool wait_readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    // 20 seconds, so that a hang fails the test rather than blocking it.
    return ::poll(&p, 1, 20000) == 1;
}

bool close_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

TEST_F(SingleInstance, ALaterStartIsAnsweredByTheRunningOneAndLeaves) {
    // A folder whose socket path does not fit a socket address is reachable too.
    for (const fs::path& folder : {root_ / "data", root_ / std::string(120, 'x') / "borvane-studio"}) {
        InstanceClaim first = claim_instance(folder.string(), 1s);
        ASSERT_EQ(first.outcome, Outcome::First) << first.note;
        ASSERT_TRUE(first.listener) << first.note;
        EXPECT_TRUE(close_on_exec(first.lock.get()));
        EXPECT_TRUE(close_on_exec(first.listener.get()));

        std::atomic<int> shown = 0;
        std::thread running([&] {
            // The running thread answers only after the second claim has connected.
            ASSERT_TRUE(wait_readable(first.listener.get()));
            answer_instance_requests(first.listener.get(), [&] { ++shown; });
        });
        InstanceClaim second = claim_instance(folder.string(), 20s);
        running.join();
        EXPECT_EQ(second.outcome, Outcome::Forwarded) << second.note;
        EXPECT_FALSE(second.lock);
        EXPECT_EQ(shown, 1);
    }
}

TEST_F(SingleInstance, AHolderThatNeverAnswersIsReportedAfterThePatience) {
    InstanceClaim first = claim_instance(root_.string(), 1s);
    ASSERT_EQ(first.outcome, Outcome::First);
    // The first claim never answers: the connect succeeds through the backlog, no acknowledgement
    // comes, and after 300 ms the outcome is NoAnswer.
    InstanceClaim second = claim_instance(root_.string(), 300ms);
    EXPECT_EQ(second.outcome, Outcome::NoAnswer);
    EXPECT_NE(second.note.find(root_.string()), std::string::npos) << second.note;
}

TEST_F(SingleInstance, AHolderThatGoesAwayHandsTheFolderOver) {
    // A restart: the old program starts the new one, then exits without
    // answering. The new one takes the folder over.
    InstanceClaim old = claim_instance(root_.string(), 1s);
    ASSERT_EQ(old.outcome, Outcome::First);
    std::thread exiting([&] {
        ASSERT_TRUE(wait_readable(old.listener.get()));  // the new one is asking
        // Closing the listener unanswered makes the waiting read see end of file; releasing the
        // lock lets the next flock by the new claim succeed.
        old.listener.reset();
        old.lock.reset();
    });
    InstanceClaim restarted = claim_instance(root_.string(), 20s);
    exiting.join();
    EXPECT_EQ(restarted.outcome, Outcome::First) << restarted.note;
    EXPECT_TRUE(restarted.listener);
}

}  // namespace
}  // namespace borvane
