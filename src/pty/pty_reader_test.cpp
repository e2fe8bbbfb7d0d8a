// Output of a real child on a real pseudo-terminal as `pty-data` and
// `pty-exit` events.
#include <signal.h>
#include <fcntl.h>

#include <algorithm>

#include "pty/pty_reader.hpp"
#include "pty/pty_test_support.hpp"
#include "tests/support/scratch.hpp"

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
// ends soon after the script, with all the script's output and what the
// helper said in the moment after the exit, and the helper ends with it.
struct LeftHelper {
    const char* name;
    const char* helper;  // runs in the background with hang-up ignored
    const char* late;    // what it writes just after the script's exit, if anything
    bool talks;          // it writes "tick" every 10 ms
    friend void PrintTo(const LeftHelper& c, std::ostream* os) { *os << c.name; }
};

class LeftBehind : public PtyTest, public ::testing::WithParamInterface<LeftHelper> {};

TEST_P(LeftBehind, TheRunEndsSoonAfterItsProgramAndTakesTheHelperWithIt) {
    const std::string script = std::string("set -m; (trap '' HUP; ") + GetParam().helper +
                               ") & echo HELPER=$!; i=0; while [ $i -lt 300 ]; do echo line $i; i=$((i+1)); done; "
                               "echo LAST; exit 4";
    ASSERT_TRUE(sh(script).ok);
    ASSERT_TRUE(sink->wait_exit());
    const pid_t helper = *first_number_after(sink->text(), "HELPER=");
    EXPECT_EQ(sink->exits().at(0)["exit_code"], 4);
    const auto events = sink->events();
    EXPECT_EQ(events.back().name, "pty-exit") << "output after the end";
    // Every line the script wrote came before its end, in order. (Each of
    // the talking helper's lines is one write, so it stands whole among them.)
    std::string text = sink->text();
    for (auto at = text.find("tick\r\n"); at != std::string::npos; at = text.find("tick\r\n", at)) text.erase(at, 6);
    EXPECT_NE(text.find("line 299\r\nLAST"), std::string::npos);
    if (GetParam().late) {
        EXPECT_NE(text.find(GetParam().late), std::string::npos) << "lost what came after the exit";
    }
    EXPECT_FALSE(alive(helper)) << "the helper outlived its run";
    EXPECT_EQ(pty_is_running(state).value, false);

    // The helper keeps the terminal for a second after the exit, not for as
    // long as it likes. Each moment is taken as the reader emitted it. The
    // reader takes what a talking helper says for that second and then no
    // more: its last tick shows when the reader let go, within most of a
    // second of slack for a loaded machine. Ending what the run left takes
    // longer there, so the end itself has a wider bound.
    // The piece that completed "LAST": a read may cut a line in two.
    std::string so_far;
    const auto last = std::find_if(events.begin(), events.end(), [&](const Event& e) {
        if (e.name == "pty-data") so_far += Json::parse(e.payload).get<std::string>();
        return so_far.find("LAST") != std::string::npos;
    });
    ASSERT_NE(last, events.end());
    if (GetParam().talks) {
        const auto tick = std::find_if(events.rbegin(), events.rend(), [](const Event& e) {
            return e.name == "pty-data" && Json::parse(e.payload).get<std::string>().find("tick") != std::string::npos;
        });
        ASSERT_NE(tick, events.rend());
        EXPECT_LT(tick->at - last->at, std::chrono::seconds(2)) << "the reader took the helper's output for too long";
    }
    EXPECT_LT(events.back().at - last->at, std::chrono::seconds(3)) << "the end of the run waited for the helper";
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, LeftBehind,
    ::testing::Values(LeftHelper{"Silent", "exec sleep 1000", nullptr, false},
                      LeftHelper{"Talking", "while :; do echo tick; sleep 0.01; done", nullptr, true},
                      // Waits for the script to have exited (it stays a zombie
                      // until the run is reaped), then speaks 300 ms later.
                      LeftHelper{"SpeaksJustAfterTheExit",
                                 "until [ \"$(cut -d' ' -f3 /proc/$$/stat)\" = Z ]; do sleep 0.01; done; "
                                 "sleep 0.3; echo LATE WORDS; exec sleep 1000",
                                 "LATE WORDS", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A sink that keeps the reader a while on two pieces, as a page that is slow
// to take its output would: on the piece holding the program's marker until
// the program's exit is known, and on the next for longer than the grace
// the reader gives what the program left behind.
class SlowSink : public RecordingSink {
public:
    explicit SlowSink(std::shared_ptr<ChildSlot> child) : child_(std::move(child)) {}
    void emit(std::string_view event, std::string payload_json) override {
        if (event == "pty-data") {
            if (stage_ == 0 && Json::parse(payload_json).get<std::string>().find('M') != std::string::npos) {
                stage_ = 1;
                EXPECT_TRUE(eventually([&] {
                    std::lock_guard<std::mutex> g(child_->lock);
                    return child_->child && child_->child->poll().state == PtyChild::State::Exited;
                })) << "the program never ended";
            } else if (stage_ == 1) {
                stage_ = 2;
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            }
        }
        RecordingSink::emit(event, std::move(payload_json));
    }

private:
    std::shared_ptr<ChildSlot> child_;
    int stage_ = 0;  // only the reader's thread emits
};

TEST_F(PtyTest, OutputWrittenBeforeTheExitArrivesThoughTheReaderIsHeldPastTheGrace) {
    sink = std::make_shared<SlowSink>(state.session.child);
    TempDir scratch("pty-before-exit");
    const std::string count_file = scratch.path() + "/written";
    // The marker, then up to 100 KB: as much as the terminal holds with
    // nobody reading it. The program writes that much and exits.
    ASSERT_TRUE(python("import fcntl, os, select\n"
                       "os.write(1, b'M')\n"
                       "fcntl.fcntl(1, fcntl.F_SETFL, fcntl.fcntl(1, fcntl.F_GETFL) | os.O_NONBLOCK)\n"
                       "n, refused = 0, 0\n"
                       "while n < 100000 and refused < 50:\n"
                       "    try:\n"
                       "        n += os.write(1, b'y' * min(1024, 100000 - n))\n"
                       "    except BlockingIOError:\n"
                       "        refused += 1\n"
                       "        if not select.select([], [1], [], 0.2)[1]: break\n"
                       "with open('" +
                       count_file + "', 'w') as f: f.write(str(n))\n")
                    .ok);
    ASSERT_TRUE(sink->wait_exit());
    std::ifstream in(count_file);
    std::size_t written = 0;
    ASSERT_TRUE(in >> written) << "the program never said what it wrote";
    const std::string text = sink->text();
    EXPECT_EQ(text.size(), 1 + written) << "output written before the exit was lost";
    EXPECT_TRUE(text == "M" + std::string(written, 'y')) << "the output changed on its way";
    EXPECT_EQ(sink->events().back().name, "pty-exit");
}

TEST_F(PtyTest, OutputBeforeAQuickExitIsNotLost) {
    ASSERT_TRUE(python("import os; os.write(1, b'z' * 200000)").ok);
    ASSERT_TRUE(sink->wait_exit());
    EXPECT_EQ(sink->text(), std::string(200000, 'z'));
}

}  // namespace
}  // namespace borvane::testing
