// The output kept for a page that lost its process: bounded, handed over once
// and only to the page loaded after a lost one, nothing of it sent twice.
#include "pty/output_backlog.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "pty/pty_test_support.hpp"
#include "shell/event_queue.hpp"

namespace borvane::testing {
namespace {

using Json = nlohmann::json;

// What the page may be shown: bounded by bytes and by line feeds, starting at
// a line's start or at least at a character's, and always the newest output.
TEST(OutputBacklog, KeepsTheNewestOutputWithinItsBounds) {
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"everything while within bounds", {"a\n", "b\n", "c"}, "a\nb\nc"},
        {"at most three line feeds", {"1\n2\n", "3\n4\n5\n", "6"}, "3\n4\n5\n6"},
        {"from a line's start when bytes run out", {std::string(12, 'x') + "\n", "yy\n", "zz"}, "yy\nzz"},
        {"from a character's start in one long line", {"ab" + euro + euro + euro + euro + euro}, euro + euro + euro},
    };
    for (const auto& c : cases) {
        OutputBacklog backlog({.bytes = 10, .lines = 3});
        RecordingSink sink;
        backlog.begin(5);
        for (const auto& piece : c.pieces) backlog.add(5, piece, sink);
        EXPECT_EQ(backlog.kept(), c.kept) << c.what;
        EXPECT_EQ(sink.text(), fmt::format("{}", fmt::join(c.pieces, ""))) << c.what << ": every piece is sent";
    }
}

TEST(OutputBacklog, StaysBoundedOverALongRunAndKeepsItsEnd) {
    OutputBacklog backlog({.bytes = 1000, .lines = 50});
    RecordingSink sink;
    backlog.begin(2);
    std::string all;
    for (int i = 0; i < 20000; ++i) {
        const std::string line = fmt::format("line {}\n", i);
        backlog.add(2, line, sink);
        all += line;
    }
    const std::string kept = backlog.kept();
    EXPECT_LE(kept.size(), 1000u);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 50);
    EXPECT_EQ(kept, all.substr(all.size() - kept.size()));
    EXPECT_TRUE(kept.starts_with("line 19950\n")) << kept.substr(0, 20);
}

// Output of another session (a reader still draining after a stop or a new
// start) is neither kept nor sent; a stop forgets what was kept.
TEST(OutputBacklog, KeepsOnlyTheCurrentSession) {
    OutputBacklog backlog;
    RecordingSink sink;
    backlog.begin(4);
    backlog.add(2, "old session", sink);
    backlog.add(4, "current", sink);
    EXPECT_EQ(backlog.kept(), "current");
    EXPECT_EQ(sink.text(), "current");
    backlog.page_lost();
    backlog.end();
    backlog.add(4, "after the stop", sink);
    EXPECT_EQ(backlog.kept(), "");
    EXPECT_FALSE(backlog.hand_over(4, sink)) << "a stopped session is owed to nobody";
}

// A sink that queues as the program's does, so that what a lost page had
// queued and not yet taken can be seen to be dropped.
class QueueSink : public EventSink {
public:
    EventQueue queue;
    void emit(std::string_view event, std::string payload_json) override { queue.push(event, payload_json); }
    void emit_for_session(std::string_view event, std::string payload_json,
                          std::shared_ptr<const std::atomic<std::uint64_t>> generation,
                          std::uint64_t session) override {
        queue.push(event, std::move(payload_json), std::move(generation), session);
    }
    void emit_text_for_session(std::string_view event, std::string text,
                               std::shared_ptr<const std::atomic<std::uint64_t>> generation,
                               std::uint64_t session) override {
        queue.push_text(event, std::move(text), false, std::move(generation), session);
    }
    // Everything a page connected now would be sent, as one text.
    std::string sent() {
        std::string out;
        while (auto batch = queue.take_batch()) {
            out += *batch;
            queue.finished();
        }
        return out;
    }
};

TEST(OutputBacklog, WhatTheLostPageHadQueuedIsNotSentToTheNextOne) {
    OutputBacklog backlog;
    QueueSink sink;
    backlog.begin(2);
    backlog.add(2, "taken by the lost page\n", sink);
    EXPECT_NE(sink.sent().find("taken by the lost page"), std::string::npos);
    backlog.add(2, "queued for the lost page\n", sink);
    backlog.page_lost();
    backlog.add(2, "while no page is there\n", sink);
    EXPECT_EQ(sink.sent(), "") << "the next page gets these only in the handover";

    const auto kept = backlog.hand_over(2, sink);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, "taken by the lost page\nqueued for the lost page\nwhile no page is there\n");
    backlog.add(2, "after the handover\n", sink);
    const std::string sent = sink.sent();
    EXPECT_NE(sent.find("after the handover"), std::string::npos);
    EXPECT_EQ(sent.find("no page is there"), std::string::npos);
}

// With real sessions: the page loaded after a lost one gets the output once,
// a page that never lost its process gets none, and output flows as events
// again after the handover.
using OutputHandover = PtyTest;

TEST_F(OutputHandover, HandsTheOutputOnceToThePageAfterALostOne) {
    ASSERT_TRUE(python("import sys\n"
                       "print('before the loss', flush=True)\n"
                       "sys.stdin.readline()\n"
                       "print('while away', flush=True)\n"
                       "sys.stdin.readline()\n"
                       "print('after the handover', flush=True)\n"
                       "sys.stdin.readline()\n")
                    .ok);
    ASSERT_TRUE(sink->wait_text("before the loss"));
    Reply never_lost = pty_current_run(sink, state);
    ASSERT_TRUE(never_lost.ok);
    EXPECT_FALSE(never_lost.value.contains("backlog")) << "a page that saw every piece gets none again";

    state.session.output->page_lost();
    ASSERT_TRUE(pty_write(state, "\n").ok);
    // The line's end may come in a piece of its own: wait for the whole line.
    ASSERT_TRUE(eventually([&] { return state.session.output->kept().find("while away\r\n") != std::string::npos; }));
    EXPECT_EQ(sink->text().find("while away"), std::string::npos) << "not sent while no page is there";

    // The host's own plain page only asks what runs: the output stays kept.
    Reply asked = pty_current_run(sink, state, /*take_output=*/false);
    ASSERT_TRUE(asked.ok);
    EXPECT_FALSE(asked.value.contains("backlog")) << asked.value.dump();

    Reply back = pty_current_run(sink, state);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.value["session_id"], generation());
    const std::string kept = back.value.value("backlog", "");
    EXPECT_NE(kept.find("before the loss\r\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("while away\r\n"), std::string::npos) << kept;
    EXPECT_FALSE(pty_current_run(sink, state).value.contains("backlog")) << "handed over once";

    ASSERT_TRUE(pty_write(state, "\n").ok);
    ASSERT_TRUE(sink->wait_text("after the handover"));
    EXPECT_EQ(sink->text().find("while away"), std::string::npos) << "no piece twice";
}

// A run that ends while no page is there is still taken back: its output
// first, then its end, which was held until then.
TEST_F(OutputHandover, AnEndWhileAwayFollowsTheOutput) {
    ASSERT_TRUE(sh("read line; echo last words; exit 4").ok);
    state.session.output->page_lost();
    ASSERT_TRUE(pty_write(state, "\n").ok);
    ASSERT_TRUE(eventually([&] { return pty_is_running(state).value == false; }));
    ASSERT_TRUE(eventually([&] { return state.session.output->ended_while_away(generation()); }));
    EXPECT_TRUE(sink->exits().empty());

    Reply back = pty_current_run(sink, state);
    ASSERT_TRUE(back.ok);
    EXPECT_NE(back.value.value("backlog", "").find("last words"), std::string::npos) << back.value.dump();
    ASSERT_TRUE(sink->wait_exit());
    EXPECT_EQ(sink->exits(), std::vector<Json>{(Json{{"exit_code", 4}, {"session_id", generation()}})});
    EXPECT_TRUE(pty_current_run(sink, state).value.is_null()) << "its end is known now";
}

}  // namespace
}  // namespace borvane::testing
