// The flow control of host events: one batch in flight, batches in order and
// within their size, producers held at the limit, events of an ended
// terminal session dropped.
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
    EXPECT_TRUE(q.push("pty-data", payload(1), false)) << "the first event wakes the consumer";
    EXPECT_FALSE(q.push("pty-data", payload(2), false)) << "a wake-up is already pending";
    const auto first = q.take_batch();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, R"([["pty-data","1........."],["pty-data","2........."]])");

    EXPECT_FALSE(q.push("pty-exit", R"({"exit_code":0,"session_id":2})", false))
        << "nothing to wake while a batch is in flight";
    EXPECT_FALSE(q.take_batch()) << "a second batch while one is in flight";
    q.finished();
    const auto second = q.take_batch();
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, R"([["pty-exit",{"exit_code":0,"session_id":2}]])");
    q.finished();
    EXPECT_FALSE(q.take_batch()) << "nothing left";
    EXPECT_TRUE(q.push("pty-data", payload(3), false)) << "idle again: the next event wakes the consumer";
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
                else q.push("pty-data", payload(int(i), c.sizes[i]), false);
            }
            std::vector<std::string> got;
            while (auto batch = q.take_batch()) {
                const auto events = events_of(*batch);
                ASSERT_FALSE(events.empty());
                if (events.size() > 1) {
                    EXPECT_LE(batch->size(), 16u * 1024) << "only a lone event may exceed a batch";
                }
                for (const auto& [name, value] : events) {
                    EXPECT_EQ(name, "pty-data");
                    got.push_back(value.get<std::string>());
                }
                q.finished();
            }
            if (as_text) {
                // Texts of one session in a row join: what counts is every character, in order.
                std::string sent, shown;
                for (std::size_t i = 0; i < c.sizes.size(); ++i) sent += text(int(i), c.sizes[i]);
                for (const auto& piece : got) shown += piece;
                EXPECT_EQ(shown, sent);
                EXPECT_LT(got.size(), c.sizes.size() + 1);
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
    q.push("update-download-progress", R"({"downloaded":1})", false);
    q.push_text("pty-data", "", false, generation, 2);
    q.push_text("pty-data", "gone", false, generation, 3);  // a session already over
    q.push_text("pty-data", "\n", false, generation, 2);
    q.push("pty-exit", R"({"exit_code":0,"session_id":2})", false, generation, 2);
    const auto batch = q.take_batch();
    ASSERT_TRUE(batch);
    // The empty text and the line feed join: the session's text between them is over.
    EXPECT_EQ(*batch, R"([[29,"pty-data"],["update-download-progress",{"downloaded":1}],[1,"pty-data"],)"
                      R"(["pty-exit",{"exit_code":0,"session_id":2}]])"
                      "\n" +
                          tricky + "\n");
    EXPECT_EQ(events_of(*batch)[0].second.get<std::string>(), tricky);
    EXPECT_EQ(q.pending_bytes(), 0u);
}

TEST(EventQueue, TextsInARowJoinPerSessionAndName) {
    auto generation = std::make_shared<std::atomic<std::uint64_t>>(1);
    EventQueue q;
    q.push_text("pty-data", "a", false, generation, 1);
    q.push_text("pty-data", "\xe4\xb8\xad", false, generation, 1);      // one code unit
    q.push_text("pty-data", "\xf0\x9f\x99\x82", false, generation, 1);  // two
    q.push("pty-exit", R"({"exit_code":0,"session_id":1})", false, generation, 1);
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

TEST(EventQueue, ProducersAreHeldAtTheLimitAndNothingIsLost) {
    // Each queued event takes 1,000 bytes; four fill the queue.
    const std::size_t entry = std::string(R"(["pty-data",)").size() + payload(0, 985).size() + 1;
    ASSERT_EQ(entry, 1000u);
    EventQueue q(EventQueue::Limits{2000, 4000});
    constexpr int kEvents = 200;
    std::atomic<int> pushed{0};
    std::thread producer([&] {
        for (int i = 0; i < kEvents; ++i) {
            q.push("pty-data", payload(i, 985), true);
            ++pushed;
        }
    });
    std::vector<std::string> got;
    std::size_t most_pending = 0;
    while (got.size() < kEvents) {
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
    for (int i = 0; i < kEvents; ++i) ASSERT_EQ(got[i], text(i, 985)) << i;
}

TEST(EventQueue, TheConsumersOwnThreadIsNeverHeld) {
    EventQueue q(EventQueue::Limits{2000, 4000});
    for (int i = 0; i < 20; ++i) q.push("pty-data", payload(i, 985), false);  // would hang if held
    EXPECT_EQ(q.pending_bytes(), 20u * 1000);
}

TEST(EventQueue, EventsOfAnEndedSessionAreDropped) {
    auto generation = std::make_shared<std::atomic<std::uint64_t>>(2);
    EventQueue q(EventQueue::Limits{64, 1 << 20});
    q.push("pty-data", payload(1), false, generation, 2);
    q.push("pty-data", payload(2), false, generation, 2);
    q.push("pty-data", payload(3), false, generation, 2);
    auto on_its_way = q.take_batch();
    ASSERT_TRUE(on_its_way);
    EXPECT_EQ(events_of(*on_its_way).size(), 2u) << "two events fill a batch of 64 bytes";

    q.push("pty-data", payload(4), false, generation, 2);
    q.push("update-download-progress", R"({"downloaded":1})", false);
    q.push("pty-exit", R"({"exit_code":0,"session_id":2})", false, generation, 2);
    generation->fetch_add(1);  // a stop began: session 2 is over
    generation->fetch_add(1);  // and session 4 starts
    q.push("pty-data", payload(5), false, generation, 4);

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
    EventQueue q(EventQueue::Limits{2000, 4000});
    for (int i = 0; i < 4; ++i) q.push("pty-data", payload(i, 985), true, generation, 2);
    std::atomic<bool> pushed{false};
    std::thread next_session([&] {
        q.push("pty-data", payload(9, 985), true, generation, 4);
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
    EXPECT_EQ(got, std::vector<std::string>{text(9, 985)});
}

TEST(EventQueue, CloseReleasesHeldProducers) {
    EventQueue q(EventQueue::Limits{2000, 4000});
    for (int i = 0; i < 4; ++i) q.push("pty-data", payload(i, 985), true);
    std::atomic<bool> returned{false};
    std::thread producer([&] {
        q.push("pty-data", payload(5, 985), true);
        returned = true;
    });
    q.close();
    ASSERT_TRUE(eventually([&] { return returned.load(); }));
    producer.join();
    EXPECT_FALSE(q.take_batch());
    EXPECT_FALSE(q.push("pty-data", payload(6), false)) << "nothing is accepted after the page is gone";
}

}  // namespace
}  // namespace borvane
