// Keys and pastes for the terminal: queued, delivered in order as the child
// takes them, never holding the terminal commands.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "pty/pty_pair.hpp"
#include "pty/pty_test_support.hpp"
#include "tests/support/tls_server.hpp"

namespace borvane::testing {
namespace {

namespace fs = std::filesystem;

// Lines of letters, each line telling its number: any loss or reordering shows.
std::string lines(int from, int count) {
    std::string out;
    for (int i = from; i < from + count; ++i) out += "line " + std::to_string(i) + " abcdefghijklmnopqrstuvwxyz\n";
    return out;
}

class InputTest : public PtyTest {
protected:
    // Removed after the session is stopped (members outlive TearDown).
    TempDir scratch{"pty-input"};

    // pty_write run aside, so a write that blocks shows as a failure instead
    // of hanging the suite. A write blocked in the terminal holds the session
    // for good (not even the child's end releases it), so nothing after it
    // could run: the test program ends there.
    Reply write_within_limit(const std::string& data) {
        auto done = std::make_shared<std::promise<Reply>>();
        auto answer = done->get_future();
        std::thread([this, done, data] { done->set_value(pty_write(state, data)); }).detach();
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "pty_write did not return while the child does not read";
            std::fflush(nullptr);
            std::_Exit(1);
        }
        return answer.get();
    }

    const fs::path dir{scratch.path()};
};

TEST_F(InputTest, APasteToAChildThatDoesNotReadAnswersAtOnceAndTheStopDropsIt) {
    ASSERT_TRUE(sh("echo READY; exec sleep 60").ok);
    ASSERT_TRUE(sink->wait_text("READY"));
    const std::string paste = lines(0, 3000);  // about 100 KB, far more than the terminal holds
    ASSERT_GT(paste.size(), 100'000u);
    EXPECT_TRUE(write_within_limit(paste).ok);
    EXPECT_TRUE(write_within_limit(paste).ok);
    const auto pid = *child_pid();
    // The stop does not wait for the queued input and discards it.
    EXPECT_TRUE(pty_kill(state).ok);
    EXPECT_FALSE(alive(pid));
    EXPECT_EQ(pty_write(state, "x").error, "No active PTY session");

    // The next session starts with nothing of the old paste.
    const auto out = dir / "next";
    ASSERT_TRUE(sh("stty raw -echo; echo READY2; exec head -c 4 > '" + out.string() + "'").ok);
    ASSERT_TRUE(sink->wait_text("READY2"));
    ASSERT_TRUE(pty_write(state, "new!").ok);
    ASSERT_TRUE(eventually([&] { return read_file(out) == "new!"; })) << read_file(out);
}

TEST_F(InputTest, AReadingChildReceivesEveryWriteInOrder) {
    const auto out = dir / "received";
    std::string sent;
    for (int i = 0; i < 40; ++i) sent += lines(i * 100, 100);
    ASSERT_TRUE(
        sh("stty raw -echo; echo READY; exec head -c " + std::to_string(sent.size()) + " > '" + out.string() + "'").ok);
    ASSERT_TRUE(sink->wait_text("READY"));
    for (std::size_t at = 0; at < sent.size(); at += 4000) EXPECT_TRUE(pty_write(state, sent.substr(at, 4000)).ok);
    ASSERT_TRUE(sink->wait_exit());
    EXPECT_EQ(read_file(out), sent);
}

TEST_F(InputTest, PastTheLimitAWriteIsRefusedAndWhatWaitsStaysWhole) {
    const auto out = dir / "received";
    const auto go = dir / "go";
    std::string chunk(1 << 20, 'a');
    std::string sent;
    // The child takes nothing until told to, then everything.
    ASSERT_TRUE(sh("stty raw -echo; echo READY; while [ ! -e '" + go.string() +
                   "' ]; do sleep 0.05; done; exec head -c " + std::to_string(PtyWriter::kMaxQueued) + " > '" +
                   out.string() + "'")
                    .ok);
    ASSERT_TRUE(sink->wait_text("READY"));
    for (char c : {'a', 'b', 'c', 'd'}) {
        std::fill(chunk.begin(), chunk.end(), c);
        ASSERT_TRUE(write_within_limit(chunk).ok);
        sent += chunk;
    }
    std::fill(chunk.begin(), chunk.end(), 'e');
    const Reply refused = pty_write(state, chunk);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.starts_with("Failed to write to PTY: the terminal is not taking input: "))
        << refused.error;
    std::ofstream(go) << "";
    ASSERT_TRUE(sink->wait_exit());
    const std::string got = read_file(out);
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "the queued input arrived changed";
}

// A paste is measured by itself too: one larger than the limit is refused
// even when nothing waits, one just under it is taken whole.
TEST_F(InputTest, OneWriteOverTheLimitIsRefusedIntoAnEmptyQueueAndOneJustUnderItTaken) {
    const auto out = dir / "received";
    const auto go = dir / "go";
    const std::string under(PtyWriter::kMaxQueued - 1, 'u');
    ASSERT_TRUE(sh("stty raw -echo; echo READY; while [ ! -e '" + go.string() +
                   "' ]; do sleep 0.05; done; exec head -c " + std::to_string(under.size()) + " > '" + out.string() +
                   "'")
                    .ok);
    ASSERT_TRUE(sink->wait_text("READY"));
    const Reply refused = write_within_limit(std::string(PtyWriter::kMaxQueued + 1, 'o'));
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.starts_with("Failed to write to PTY: ")) << refused.error;
    ASSERT_TRUE(write_within_limit(under).ok);
    std::ofstream(go) << "";
    ASSERT_TRUE(sink->wait_exit());
    const std::string got = read_file(out);
    EXPECT_EQ(got.size(), under.size());
    EXPECT_TRUE(got == under) << "the refused write was queued, or the one after it arrived changed";
}

}  // namespace
}  // namespace borvane::testing
