// Output of a real child on a real pseudo-terminal as `pty-data` and
// `pty-exit` events.
#include <signal.h>
#include <fcntl.h>

#include "pty/pty_reader.hpp"
#include "pty/pty_test_support.hpp"

namespace borvane::testing {
namespace {

using Json = nlohmann::json;

// Python children that turn echo off first, so only their own bytes come back.
const std::string kQuiet =
    "import os, sys, termios\n"
    "a = termios.tcgetattr(0); a[3] &= ~termios.ECHO; termios.tcsetattr(0, termios.TCSANOW, a)\n";

struct PiecesCase {
    const char* name;
    std::string script;               // python, after kQuiet
    std::vector<std::string> resume;  // sent after the first piece arrived
    std::vector<std::string> pieces;
    friend void PrintTo(const PiecesCase& c, std::ostream* os) { *os << c.name; }
};

class ReaderPieces : public PtyTest, public ::testing::WithParamInterface<PiecesCase> {};

TEST_P(ReaderPieces, SplitsTextAsDecoded) {
    const auto& c = GetParam();
    ASSERT_TRUE(python(kQuiet + c.script).ok);
    if (!c.resume.empty()) {
        ASSERT_TRUE(sink->wait_for([&] { return !sink->pieces().empty(); }));
        for (const auto& keys : c.resume) ASSERT_TRUE(pty_write(state, keys).ok);
    }
    ASSERT_TRUE(sink->wait_exit());
    EXPECT_EQ(sink->pieces(), c.pieces);
    const auto events = sink->events();
    EXPECT_EQ(events.back().name, "pty-exit") << "the exit comes after the last piece";
    EXPECT_EQ(sink->exits().at(0)["exit_code"], 0);
}

INSTANTIATE_TEST_SUITE_P(Utf8, ReaderPieces,
                         ::testing::Values(
                             // The first byte of "é" ends one read, the second begins the next.
                             PiecesCase{"CharacterSplitAcrossReads",
                                        "os.write(1, b'ab\\xc3'); sys.stdin.readline(); os.write(1, b'\\xa9cd')",
                                        {"\n"},
                                        {"ab", "\xC3\xA9"
                                               "cd"}},
                             PiecesCase{"InvalidByteInText",
                                        "os.write(1, b'abc\\xffdef')",
                                        {},
                                        {"abc", "\xEF\xBF\xBD"
                                                "def"}},
                             PiecesCase{
                                 "CutShortCharacterAtExit", "os.write(1, b'x\\xe2\\x82')", {}, {"x", "\xEF\xBF\xBD"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PtyTest, ExitWithoutOutputReportsCodeAndSession) {
    ASSERT_TRUE(sh("exit 3").ok);
    ASSERT_TRUE(sink->wait_exit());
    EXPECT_TRUE(sink->pieces().empty());
    const auto events = sink->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, R"({"exit_code":3,"session_id":2})");
}

TEST_F(PtyTest, ChildKilledFromOutsideExitsWithOne) {
    ASSERT_TRUE(spawn("sleep", {"1000"}).ok);
    const auto pid = child_pid();
    ASSERT_TRUE(pid);
    ASSERT_EQ(::kill(*pid, SIGKILL), 0);
    ASSERT_TRUE(sink->wait_exit());
    EXPECT_EQ(sink->exits().at(0), (Json{{"exit_code", 1}, {"session_id", generation()}}));
    EXPECT_EQ(pty_is_running(state).value, false);
}

TEST(PtyReader, FullReadOfAsciiIsOnePiece) {
    // The terminal's line discipline hands over at most 4095 bytes per read,
    // so a pipe holding 4096 bytes stands in for the master side here.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd out(fds[0]);
    const std::string block(4096, 'a');
    ASSERT_EQ(::write(fds[1], block.data(), block.size()), 4096);
    ASSERT_EQ(::write(fds[1], "b", 1), 1);
    ::close(fds[1]);

    auto sink = std::make_shared<RecordingSink>();
    PtySession session;  // an empty slot: the exit code is 0
    session.generation->store(7);
    run_pty_reader({sink, std::move(out), session.generation, session.child, 7});
    EXPECT_EQ(sink->pieces(), (std::vector<std::string>{block, "b"}));
    EXPECT_EQ(sink->exits(), std::vector<Json>{(Json{{"exit_code", 0}, {"session_id", 7}})});
}

// A script that leaves a helper holding the terminal, in a process group of
// its own and deaf to hang-up, as a viewer or a `nohup` job would: its run
// ends soon after the script, with all the script's output, and the helper
// ends with it.
struct LeftHelper {
    const char* name;
    const char* helper;  // runs in the background with hang-up ignored
    friend void PrintTo(const LeftHelper& c, std::ostream* os) { *os << c.name; }
};

class LeftBehind : public PtyTest, public ::testing::WithParamInterface<LeftHelper> {};

TEST_P(LeftBehind, TheRunEndsSoonAfterItsProgramAndTakesTheHelperWithIt) {
    const std::string script = std::string("set -m; (trap '' HUP; ") + GetParam().helper +
                               ") & echo HELPER=$!; i=0; while [ $i -lt 300 ]; do echo line $i; i=$((i+1)); done; "
                               "echo LAST; exit 4";
    ASSERT_TRUE(sh(script).ok);
    ASSERT_TRUE(sink->wait_text("LAST"));
    const auto seen_last = std::chrono::steady_clock::now();
    const pid_t helper = *first_number_after(sink->text(), "HELPER=");
    ASSERT_TRUE(sink->wait_exit());
    const auto waited = std::chrono::steady_clock::now() - seen_last;
    EXPECT_LT(waited, std::chrono::seconds(3)) << "the end of the run waited for the helper";
    EXPECT_EQ(sink->exits().at(0)["exit_code"], 4);
    // Every line the script wrote came before its end, in order.
    const std::string text = sink->text();
    EXPECT_NE(text.find("line 299\r\nLAST"), std::string::npos);
    EXPECT_FALSE(alive(helper)) << "the helper outlived its run";
    EXPECT_EQ(pty_is_running(state).value, false);
}

INSTANTIATE_TEST_SUITE_P(Helpers, LeftBehind,
                         ::testing::Values(LeftHelper{"Silent", "exec sleep 1000"},
                                           LeftHelper{"Talking", "while :; do echo tick; sleep 0.01; done"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PtyTest, OutputBeforeAQuickExitIsNotLost) {
    ASSERT_TRUE(python("import os; os.write(1, b'z' * 200000)").ok);
    ASSERT_TRUE(sink->wait_exit());
    EXPECT_EQ(sink->text(), std::string(200000, 'z'));
}

}  // namespace
}  // namespace borvane::testing
