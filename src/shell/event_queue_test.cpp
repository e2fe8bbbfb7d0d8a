// The flow control of host events: one batch in flight, batches in order and
// within their size, producers of text held at the limit for a while, then
// the newest text kept and a note of the rest, events of an ended terminal
// session dropped.
#include "shell/event_queue.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace borvane {
namespace {

using Json = nlohmann::json;

// Bytes of UTF-8 `text` from `at` that make `units` UTF-16 code units.
std::size_t utf8_span(const std::string& text, std::size_t at, std::size_t units) {
    std::size_t end = at;
    while (units > 0 && end < text.size()) {
        const auto lead = static_cast<unsigned char>(text[end]);
        const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        units -= std::min<std::size_t>(units, bytes == 4 ? 2 : 1);
        end += bytes;
    }
    return end - at;
}

// The events of one batch as (name, payload) pairs, a text event's payload
// as a JSON string.
std::vector<std::pair<std::string, Json>> events_of(const std::string& batch) {
    std::vector<std::pair<std::string, Json>> out;
    const std::size_t end = std::min(batch.find('\n'), batch.size());
    std::size_t at = end + 1;
    for (const auto& e : Json::parse(batch.substr(0, end))) {
        if (e.at(0).is_number()) {
            const auto bytes = utf8_span(batch, at, e.at(0).get<std::size_t>());
            out.emplace_back(e.at(1).get<std::string>(), Json(batch.substr(at, bytes)));
            at += bytes;
        } else {
            out.emplace_back(e.at(0).get<std::string>(), e.at(1));
        }
    }
    EXPECT_EQ(at, end < batch.size() ? batch.size() : end + 1) << "the texts fill the rest of the batch";
    return out;
}

std::string text(int i, std::size_t size = 10) {
    std::string s = std::to_string(i);
    s.resize(size, '.');
    return s;
}

std::string payload(int i, std::size_t size = 10) { return Json(text(i, size)).dump(); }

// Waits for a condition the test cannot be told about; the limit only keeps
// a broken build from hanging the suite.
template <class F>
bool eventually(F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(EventQueue, OneBatchInFlightAndLaterEventsJoinTheNext) {
    EventQueue q;
    EXPECT_TRUE(q.push("pty-data", payload(1))) << "the first event wakes the consumer";
    EXPECT_FALSE(q.push("pty-data", payload(2))) << "a wake-up is already pending";
    const auto first = q.take_batch();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, R"([["pty-data","1........."],["pty-data","2........."]])");

    EXPECT_FALSE(q.push("pty-exit", R"({"exit_code":0,"session_id":2})"))
        << "nothing to wake while a batch is in flight";
    EXPECT_FALSE(q.take_batch()) << "a second batch while one is in flight";
    q.finished();
    const auto second = q.take_batch();
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, R"([["pty-exit",{"exit_code":0,"session_id":2}]])");
    q.finished();
    EXPECT_FALSE(q.take_batch()) << "nothing left";
    EXPECT_TRUE(q.push("pty-data", payload(3))) << "idle again: the next event wakes the consumer";
}

TEST(EventQueue, BatchesKeepOrderAndSize) {
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;  // text length of each event
    };
    const Case cases[] = {
        {"many small", std::vector<std::size_t>(500, 100)},
        {"pieces of a read", std::vector<std::size_t>(40, 4096)},
        {"one event larger than a batch", {100, 70000, 100}},
        {"mixed", {1, 5000, 60000, 3, 4096, 4099, 2, 59000, 1}},
    };
    for (const bool as_text : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (as_text ? " as text" : " as JSON"));
            EventQueue q(EventQueue::Limits{16 * 1024, 1 << 30});
            for (std::size_t i = 0; i < c.sizes.size(); ++i) {
                if (as_text) q.push_text("pty-data", text(int(i), c.sizes[i]), false);
                else q.push("pty-data", payload(int(i), c.sizes[i]));
            }
            std::vector<std::string> got;
            std::size_t taken = 0;  // events of `c.sizes` in the batches so far
            while (auto batch = q.take_batch()) {
                const auto events = events_of(*batch);
                ASSERT_FALSE(events.empty());
                std::size_t text_chars = 0;
                for (const auto& [name, value] : events) {
                    EXPECT_EQ(name, "pty-data");
                    got.push_back(value.get<std::string>());
                    text_chars += got.back().size();
                }
                // The pushed events this batch holds (texts in a row join into one item).
                const std::size_t first = taken;
                if (as_text) {
                    for (std::size_t chars = 0; chars < text_chars; ++taken) chars += c.sizes[taken];
                } else {
                    taken += events.size();
                }
                if (taken - first > 1) EXPECT_LE(batch->size(), 16u * 1024) << "only a lone event may exceed a batch";
                // And it took all it could: the next would not have fit.
                if (taken < c.sizes.size()) {
                    const std::size_t next = as_text ? c.sizes[taken] : payload(0, c.sizes[taken]).size() + 13;
                    EXPECT_GT(batch->size() + next + 24, 16u * 1024) << "a batch closed early";
                }
                q.finished();
            }
            EXPECT_EQ(taken, c.sizes.size());
            if (as_text) {
                // Texts of one session in a row join: what counts is every character, in order.
                std::string sent, shown;
                for (std::size_t i = 0; i < c.sizes.size(); ++i) sent += text(int(i), c.sizes[i]);
                for (const auto& piece : got) shown += piece;
                EXPECT_EQ(shown, sent);
            } else {
                ASSERT_EQ(got.size(), c.sizes.size());
                for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], text(int(i), c.sizes[i])) << i;
            }
            EXPECT_EQ(q.pending_bytes(), 0u);
        }
}

TEST(EventQueue, TextEventsTravelUnescapedAmongJsonEvents) {
    auto generation = std::make_shared<std::atomic<std::uint64_t>>(2);
    EventQueue q;
    const std::string tricky =
        std::string("a \"quoted\" \\ path\r\n\x1b[1m\xe4\xb8\xad\xf0\x9f\x99\x82\0\xef\xbb\xbf\n", 35);
    q.push_text("pty-data", tricky, false, generation, 2);
    q.push("update-download-progress", R"({"downloaded":1})");
    q.push_text("pty-data", "", false, generation, 2);
    q.push_text("pty-data", "gone", false, generation, 3);  // a session already over
    q.push_text("pty-data", "\n", false, generation, 2);
    q.push("pty-exit", R"({"exit_code":0,"session_id":2})", generation, 2);
    const auto batch = q.take_batch();
    ASSERT_TRUE(batch);
    // An event of no session goes first; the session's texts join, the text
    // of a session already over is left out.
    EXPECT_EQ(*batch, R"([["update-download-progress",{"downloaded":1}],[30,"pty-data"],)"
                      R"(["pty-exit",{"exit_code":0,"session_id":2}]])"
                      "\n" +
                          tricky + "\n");
    EXPECT_EQ(events_of(*batch)[1].second.get<std::string>(), tricky + "\n");
    EXPECT_EQ(q.pending_bytes(), 0u);
}

TEST(EventQueue, TextsInARowJoinPerSessionAndName) {
    auto generation = std::make_shared<std::atomic<std::uint64_t>>(1);
    EventQueue q;
    q.push_text("pty-data", "a", false, generation, 1);
    q.push_text("pty-data", "\xe4\xb8\xad", false, generation, 1);      // one code unit
    q.push_text("pty-data", "\xf0\x9f\x99\x82", false, generation, 1);  // two
    q.push("pty-exit", R"({"exit_code":0,"session_id":1})", generation, 1);
    q.push_text("pty-data", "b", false, generation, 1);
    q.push_text("pty-other", "c", false, generation, 1);
    q.push_text("pty-data", "d", false);  // untagged
    q.push_text("pty-data", "e", false);
    auto batch = q.take_batch();
    ASSERT_TRUE(batch);
    EXPECT_EQ(*batch, R"([[4,"pty-data"],["pty-exit",{"exit_code":0,"session_id":1}],[1,"pty-data"],)"
                      R"([1,"pty-other"],[2,"pty-data"]])"
                      "\na\xe4\xb8\xad\xf0\x9f\x99\x82"
                      "bcde");
    q.finished();

    auto other = std::make_shared<std::atomic<std::uint64_t>>(7);
    q.push_text("pty-data", "x", false, generation, 1);
    q.push_text("pty-data", "y", false, other, 7);  // another counter: not the same session
    generation->store(2);
    q.push_text("pty-data", "z", false, generation, 2);
    batch = q.take_batch();
    ASSERT_TRUE(batch);
    EXPECT_EQ(*batch, R"([[1,"pty-data"],[1,"pty-data"]])"
                      "\nyz")
        << "x's session ended before the batch";
}

// Each queued text takes 1,000 bytes (its name, the most its head item
// takes, and the text); four fill a queue of 4,000.
constexpr std::size_t kTextOf1000 = 1000 - 8 - 24;

TEST(EventQueue, ProducersAreHeldAtTheLimitAndNothingIsLost) {
    EventQueue q(EventQueue::Limits{2000, 4000});
    constexpr int kEvents = 200;
    std::atomic<int> pushed{0};
    std::thread producer([&] {
        for (int i = 0; i < kEvents; ++i) {
            q.push_text("pty-data", text(i, kTextOf1000), true);
            ++pushed;
        }
    });
    std::vector<std::string> got;
    std::size_t most_pending = 0;
    while (pushed < kEvents || q.pending_bytes() > 0) {
        // Let the producer fill the queue (or finish), then look at it.
        ASSERT_TRUE(eventually([&] { return q.pending_bytes() >= 4000 || pushed == kEvents; }));
        most_pending = std::max(most_pending, q.pending_bytes());
        auto batch = q.take_batch();
        ASSERT_TRUE(batch);
        for (const auto& [name, value] : events_of(*batch)) got.push_back(value.get<std::string>());
        q.finished();
    }
    producer.join();
    EXPECT_EQ(most_pending, 4000u) << "a waiting producer adds nothing once the queue is full";
    EXPECT_FALSE(q.behind());
    std::string sent, shown;
    for (int i = 0; i < kEvents; ++i) sent += text(i, kTextOf1000);
    for (const auto& piece : got) shown += piece;
    EXPECT_EQ(shown, sent);
}

TEST(EventQueue, TheConsumersOwnThreadIsNeverHeld) {
    EventQueue q(EventQueue::Limits{2000, 4000, std::chrono::hours(1)});
    for (int i = 0; i < 20; ++i) q.push_text("pty-data", text(i, kTextOf1000), false);  // would hang if held
    EXPECT_EQ(q.pending_bytes(), 20u * 1000);
}

TEST(EventQueue, EventsOfAnEndedSessionAreDropped) {
    auto generation = std::make_shared<std::atomic<std::uint64_t>>(2);
    EventQueue q(EventQueue::Limits{64, 1 << 20});
    q.push("pty-data", payload(1), generation, 2);
    q.push("pty-data", payload(2), generation, 2);
    q.push("pty-data", payload(3), generation, 2);
    auto on_its_way = q.take_batch();
    ASSERT_TRUE(on_its_way);
    EXPECT_EQ(events_of(*on_its_way).size(), 2u) << "two events fill a batch of 64 bytes";

    q.push("pty-data", payload(4), generation, 2);
    q.push("update-download-progress", R"({"downloaded":1})");
    q.push("pty-exit", R"({"exit_code":0,"session_id":2})", generation, 2);
    generation->fetch_add(1);  // a stop began: session 2 is over
    generation->fetch_add(1);  // and session 4 starts
    q.push("pty-data", payload(5), generation, 4);

    q.finished();
    std::vector<std::string> rest;
    while (auto batch = q.take_batch()) {
        for (const auto& [name, value] : events_of(*batch)) rest.push_back(name + " " + value.dump());
        q.finished();
    }
    EXPECT_EQ(rest,
              (std::vector<std::string>{R"(update-download-progress {"downloaded":1})", R"(pty-data "5.........")"}));
    EXPECT_EQ(q.pending_bytes(), 0u);
}

TEST(EventQueue, DroppedEventsMakeRoomForHeldProducers) {
    auto generation = std::make_shared<std::atomic<std::uint64_t>>(2);
    EventQueue q(EventQueue::Limits{2000, 4000, std::chrono::hours(1)});
    for (int i = 0; i < 4; ++i) q.push_text("pty-data", text(i, kTextOf1000), true, generation, 2);
    std::atomic<bool> pushed{false};
    std::thread next_session([&] {
        q.push_text("pty-data", text(9, kTextOf1000), true, generation, 4);
        pushed = true;
    });
    generation->fetch_add(2);
    const auto batch = q.take_batch();  // drops the old session's four
    ASSERT_TRUE(eventually([&] { return pushed.load(); }));
    next_session.join();
    q.finished();
    std::vector<std::string> got;
    if (batch)
        for (const auto& [name, value] : events_of(*batch)) got.push_back(value.get<std::string>());
    while (auto more = q.take_batch()) {
        for (const auto& [name, value] : events_of(*more)) got.push_back(value.get<std::string>());
        q.finished();
    }
    EXPECT_EQ(got, std::vector<std::string>{text(9, kTextOf1000)});
}

TEST(EventQueue, CloseReleasesHeldProducers) {
    EventQueue q(EventQueue::Limits{2000, 4000, std::chrono::hours(1)});
    for (int i = 0; i < 4; ++i) q.push_text("pty-data", text(i, kTextOf1000), true);
    std::atomic<bool> returned{false};
    std::thread producer([&] {
        q.push_text("pty-data", text(5, kTextOf1000), true);
        returned = true;
    });
    q.close();
    ASSERT_TRUE(eventually([&] { return returned.load(); }));
    producer.join();
    EXPECT_FALSE(q.take_batch());
    EXPECT_FALSE(q.push("pty-data", payload(6))) << "nothing is accepted after the page is gone";
}

TEST(EventQueue, AProducerWaitsOnlyItsPatienceThenTheNewestTextIsKept) {
    auto generation = std::make_shared<std::atomic<std::uint64_t>>(2);
    EventQueue q(EventQueue::Limits{2000, 4000, std::chrono::milliseconds(50), 10'000});
    q.push_text("pty-data", "shown before", false, generation, 2);
    const auto on_its_way = q.take_batch();  // and the page stops taking
    ASSERT_TRUE(on_its_way);

    // A program writing as fast as it can while the page takes nothing.
    constexpr int kTexts = 300;
    std::atomic<int> pushed{0};
    std::thread producer([&] {
        for (int i = 0; i < kTexts; ++i) {
            q.push_text("pty-data", text(i, kTextOf1000), true, generation, 2);
            ++pushed;
        }
    });
    ASSERT_TRUE(eventually([&] { return pushed == kTexts; })) << "the producer is held for good";
    producer.join();
    EXPECT_TRUE(q.behind());
    EXPECT_LE(q.pending_bytes(), 10'000u + 100) << "the queue keeps only the newest text";
    q.push("pty-exit", R"({"exit_code":0,"session_id":2})", generation, 2);

    q.finished();  // the page is back
    EXPECT_FALSE(q.behind());
    std::vector<std::pair<std::string, Json>> events;
    while (auto batch = q.take_batch()) {
        for (auto& e : events_of(*batch)) events.push_back(std::move(e));
        q.finished();
    }
    // The note of what was left out stands in its place, then the newest
    // text to the end, then the session's end.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().first, "pty-data-left-out");
    EXPECT_EQ(events.back().first, "pty-exit");
    std::string shown;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].first, "pty-data") << i;
        shown += events[i].second.get<std::string>();
    }
    std::string sent;
    for (int i = 0; i < kTexts; ++i) sent += text(i, kTextOf1000);
    const auto left_out = events.front().second.at("bytes").get<std::size_t>();
    EXPECT_EQ(events.front().second.size(), 1u);
    ASSERT_EQ(left_out + shown.size(), sent.size());
    EXPECT_EQ(shown, sent.substr(left_out));
    EXPECT_GE(shown.size(), 5'000u) << "a few lines at least are kept";
}

TEST(EventQueue, WhileThePageIsBehindOnlyTheLastLinesAreKept) {
    auto generation = std::make_shared<std::atomic<std::uint64_t>>(2);
    std::string many;  // lines 0 to 39 in one piece, then 40 to 59 one by one
    for (int i = 0; i < 40; ++i) many += "line " + std::to_string(i) + "\n";
    for (const bool cut_inside : {false, true}) {
        SCOPED_TRACE(cut_inside ? "the last piece has more lines than are kept" : "pieces of one line");
        EventQueue q(EventQueue::Limits{2000, 100, std::chrono::milliseconds(1), 1 << 20, 5});
        q.push_text("pty-data", "x", false);
        ASSERT_TRUE(q.take_batch());                                          // in flight, not taken
        q.push_text("pty-data", std::string(200, '.'), true, generation, 2);  // fills the queue
        if (cut_inside) {
            q.push_text("pty-data", many + "no line end", true, generation, 2);
        } else {
            for (int i = 40; i < 60; ++i)
                q.push_text("pty-data", "line " + std::to_string(i) + "\n", true, generation, 2);
            q.push_text("pty-data", "no line end", true, generation, 2);
        }
        EXPECT_TRUE(q.behind());
        q.finished();
        std::vector<std::string> got;
        while (auto batch = q.take_batch()) {
            for (const auto& [name, value] : events_of(*batch)) got.push_back(name + " " + value.dump());
            q.finished();
        }
        const int last = cut_inside ? 39 : 59;
        std::string kept;
        for (int i = last - 4; i <= last; ++i) kept += "line " + std::to_string(i) + "\n";
        kept += "no line end";
        const std::size_t left_out = 200 + (cut_inside ? many.size() : 20 * 8) + 11 - kept.size();
        EXPECT_EQ(got, (std::vector<std::string>{"pty-data-left-out {\"bytes\":" + std::to_string(left_out) + "}",
                                                 "pty-data " + Json(kept).dump()}));
    }
}

// A failed training's end: two chained tracebacks of thirty frames each, as
// Python 3.11 prints them (a frame's place, its line and the marks under it),
// 187 lines.
std::string failed_training_end() {
    std::string end;
    for (const char* error : {"RuntimeError: CUDA error: an illegal memory access was encountered\n",
                              "torch.OutOfMemoryError: CUDA out of memory. Tried to allocate 2.00 GiB\n"}) {
        if (!end.empty()) end += "\nThe above exception was the direct cause of the following exception:\n\n";
        end += "Traceback (most recent call last):\n";
        for (int frame = 0; frame < 30; ++frame) {
            const std::string n = std::to_string(frame);
            end += "  File \"/home/op/lerobot_borvane/src/lerobot/policies/act/modeling_act.py\", line " + n +
                   "12, in forward_" + n + "\n    x = self.layers[" + n + "](x, pos_embed=pos_embed)\n" +
                   "        ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n";
        }
        end += error;
    }
    return end;
}

TEST(EventQueue, WithTheProgramsLimitsAPageBehindGetsTheWholeEndOfARunAndItsNoteInTheExportedLines) {
    // The panel's log export (an issue report's terminal log) holds its last
    // 500 lines: the note of the gap, the end of the run and the line the
    // panel adds when the run ends must all be there.
    constexpr std::size_t kExportedLines = 500;
    auto generation = std::make_shared<std::atomic<std::uint64_t>>(2);
    EventQueue q;  // as the program makes it
    q.push_text("pty-data", "x", false);
    ASSERT_TRUE(q.take_batch());  // in flight, and the page takes nothing more
    // A run writes pieces of lines as the reader reads them, far more than the
    // page takes, until the writer has waited its patience out.
    std::string piece;
    while (piece.size() < 4096 - 64) piece += "INFO step:12K smpl:96K ep:3 epch:0.50 loss:0.043 grdn:9.1 lr:1.0e-05\n";
    while (!q.behind()) q.push_text("pty-data", piece, true, generation, 2);
    for (int i = 0; i < 50; ++i) q.push_text("pty-data", piece, true, generation, 2);
    const std::string end = failed_training_end();
    for (std::size_t at = 0; at < end.size(); at += 4096)
        q.push_text("pty-data", end.substr(at, 4096), true, generation, 2);
    q.finished();

    std::vector<std::pair<std::string, Json>> events;
    while (auto batch = q.take_batch()) {
        for (auto& e : events_of(*batch)) events.push_back(std::move(e));
        q.finished();
    }
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().first, "pty-data-left-out");
    std::string shown;
    for (std::size_t i = 1; i < events.size(); ++i) {
        ASSERT_EQ(events[i].first, "pty-data") << i;
        shown += events[i].second.get<std::string>();
    }
    ASSERT_GE(shown.size(), end.size());
    EXPECT_EQ(shown.substr(shown.size() - end.size()), end) << "the traceback is cut";
    const auto lines = static_cast<std::size_t>(std::count(shown.begin(), shown.end(), '\n'));
    EXPECT_LE(1 + lines + 1, kExportedLines) << "the note falls out of the exported log";
}

TEST(EventQueue, TheNoteOfASessionThatEndedIsDropped) {
    auto generation = std::make_shared<std::atomic<std::uint64_t>>(2);
    EventQueue q(EventQueue::Limits{2000, 4000, std::chrono::milliseconds(1), 3000});
    q.push_text("pty-data", "x", false);
    ASSERT_TRUE(q.take_batch());  // in flight, never taken
    for (int i = 0; i < 10; ++i) q.push_text("pty-data", text(i, kTextOf1000), true, generation, 2);
    ASSERT_TRUE(q.behind());
    generation->fetch_add(2);
    q.push_text("pty-data", "new run", true, generation, 4);
    q.finished();
    std::vector<std::string> got;
    while (auto batch = q.take_batch()) {
        for (const auto& [name, value] : events_of(*batch)) got.push_back(name + " " + value.dump());
        q.finished();
    }
    EXPECT_EQ(got, std::vector<std::string>{R"(pty-data "new run")"});
}

TEST(EventQueue, OtherEventsNeverWaitAndGoAheadOfText) {
    auto generation = std::make_shared<std::atomic<std::uint64_t>>(2);
    EventQueue q(EventQueue::Limits{2000, 4000, std::chrono::hours(1)});
    for (int i = 0; i < 8; ++i) q.push_text("pty-data", text(i, kTextOf1000), false, generation, 2);
    ASSERT_GE(q.pending_bytes(), 4000u);
    // From a thread that may wait, as the download's is: it would hang here if held.
    std::thread([&] { q.push("update-download-progress", R"({"percent":1})"); }).join();
    const auto batch = q.take_batch();
    ASSERT_TRUE(batch);
    const auto events = events_of(*batch);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].first, "update-download-progress");
    EXPECT_EQ(events[1].second.get<std::string>().substr(0, 2), "0.");
}

}  // namespace
}  // namespace borvane
