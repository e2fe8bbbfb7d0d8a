// Figures of the terminal session: output throughput against a bare read
// loop on a pseudo-terminal, and how long a stop takes.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "pty/pty_commands.hpp"
#include "pty/pty_child.hpp"
#include "pty/pty_pair.hpp"

using namespace borvane;
using Clock = std::chrono::steady_clock;

namespace {

// 256 << 20 is 268,435,456 bytes (256 MiB), the amount each throughput round moves and the figure
// each rate is computed from.
constexpr std::size_t kBytes = std::size_t(256) << 20;
// Only 'a's and no line feed, so the terminal's output processing adds no carriage returns and the
// master sees exactly kBytes bytes.
const std::string kWriter = "head -c " + std::to_string(kBytes) + " /dev/zero | tr '\\000' a";

// Counts the text of `pty-data` events and signals `pty-exit`.
class CountingSink : public EventSink {
public:
    // Only the event name is checked: any event other than `pty-data` counts as the exit.
    void emit(std::string_view event, std::string payload) override {
        if (event == "pty-data") {
            // A payload of "aaa" with its quotes is 5 bytes and counts 3.
            bytes += payload.size() - 2;  // the text is plain 'a's: only the quotes are added
            return;
        }
        std::lock_guard<std::mutex> g(mu_);
        exited_ = true;
        cv_.notify_all();
    }
    // Blocks until `emit` has seen any event other than `pty-data`; the flag never resets, so each
    // sink serves one run.
    void wait_exit() {
        std::unique_lock<std::mutex> g(mu_);
        cv_.wait(g, [&] { return exited_; });
    }
    std::atomic<std::size_t> bytes{0};

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool exited_ = false;
};

// Waits for a marker in the output before a stop is timed.
class MarkerSink : public EventSink {
public:
    void emit(std::string_view event, std::string payload) override {
        if (event == "pty-data" && payload.find("READY") != std::string::npos) ready = true;
    }
    std::atomic<bool> ready{false};
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The clock starts before the spawn and stops at the exit event, so start-up is included;
// `pty_kill` runs after the timing only to clear the session. Returns bytes per second, or 0 when
// the spawn fails.
double session_throughput() {
    LockedSession state;
    auto sink = std::make_shared<CountingSink>();
    const auto start = Clock::now();
    if (!pty_spawn(sink, state, "sh", {"-c", kWriter}, std::nullopt, 24, 80).ok) return 0;
    sink->wait_exit();
    const double s = seconds_since(start);
    pty_kill(state);
    // A short count is only reported: the rate is still computed from kBytes.
    if (sink->bytes != kBytes) std::fprintf(stderr, "session delivered %zu bytes\n", sink->bytes.load());
    return kBytes / s;
}

// The baseline: the same writer on a bare pseudo-terminal, read straight from the master with no
// events.
double plain_throughput() {
    std::string error;
    auto pair = open_pty_pair(24, 80, error);
    const auto start = Clock::now();
    auto child = PtyChild::spawn(CommandSpec{"sh", {"-c", kWriter}, std::nullopt, {}}, pair->slave.get(), error);
    // The parent's copy of the slave is closed, so the master's read ends once the child's side is
    // closed too.
    pair->slave.reset();
    std::vector<char> buf(4096);
    std::size_t total = 0;
    while (true) {
        const ssize_t n = ::read(pair->master->fd(), buf.data(), buf.size());
        // EAGAIN means a non-blocking master with nothing to read yet: poll waits without a time
        // limit, then the read is tried again.
        if (n < 0 && errno == EAGAIN) {
            struct pollfd p {
                pair->master->fd(), POLLIN, 0
            };
            ::poll(&p, 1, -1);
            continue;
        }
        // End of file or any other error ends the loop.
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    child->wait();
    const double s = seconds_since(start);
    if (total != kBytes) std::fprintf(stderr, "plain loop read %zu bytes\n", total);
    return kBytes / s;
}

struct Spread {
    double min, median, max;
};

// `v` must not be empty. With an even count the median is the upper middle value: for 10 values it
// is v[5], the sixth smallest.
Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// One session is reused for every run. Each run waits until READY has been seen, so the child is
// up before the clock starts, and only `pty_kill` is timed.
Spread stop_latency_ms(const std::string& script, int runs) {
    std::vector<double> ms;
    LockedSession state;
    for (int i = 0; i < runs; ++i) {
        auto sink = std::make_shared<MarkerSink>();
        pty_spawn(sink, state, "sh", {"-c", script}, std::nullopt, 24, 80);
        while (!sink->ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto start = Clock::now();
        pty_kill(state);
        ms.push_back(seconds_since(start) * 1000);
    }
    return spread(ms);
}

// A paste into a child that does not read its input, against the cheapest
// terminal command: what the caller waits for each.
struct PasteFigures {
    Spread paste_us, idle_us;
};

// The child echoes READY and never reads its input. Each `pty_write` is followed by a timed
// `pty_is_running` on the same session, which serves as the cost of the cheapest call.
PasteFigures paste_answer(int runs) {
    LockedSession state;
    auto sink = std::make_shared<MarkerSink>();
    pty_spawn(sink, state, "sh", {"-c", "echo READY; exec sleep 1000"}, std::nullopt, 24, 80);
    while (!sink->ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string paste;
    // Lines are added until the paste reaches 100,000 bytes, so it may run slightly over by part
    // of its last line.
    for (int i = 0; paste.size() < 100'000; ++i) paste += "line " + std::to_string(i) + " of a pasted script\n";
    std::vector<double> paste_us, idle_us;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        pty_write(state, paste);
        paste_us.push_back(seconds_since(start) * 1e6);
        start = Clock::now();
        pty_is_running(state);
        idle_us.push_back(seconds_since(start) * 1e6);
    }
    pty_kill(state);
    return {spread(paste_us), spread(idle_us)};
}

}  // namespace

int main() {
    constexpr int kRounds = 5;
    std::vector<double> session, plain;
    // The two measurements alternate in each round, so a slow stretch of the machine falls on
    // both.
    for (int i = 0; i < kRounds; ++i) {
        plain.push_back(plain_throughput());
        session.push_back(session_throughput());
    }
    const Spread p = spread(plain), s = spread(session);
    std::printf("pty throughput, 256 MiB, median of %d (min..max), MiB/s\n", kRounds);
    std::printf("  plain read loop     %8.1f (%.1f..%.1f)\n", p.median / (1 << 20), p.min / (1 << 20),
                p.max / (1 << 20));
    std::printf("  pty-data events     %8.1f (%.1f..%.1f)\n", s.median / (1 << 20), s.min / (1 << 20),
                s.max / (1 << 20));
    // The session's median as a share of the bare loop's: 800 against 1000 MiB/s prints 80.0 %.
    std::printf("  ratio               %8.1f %%\n", 100.0 * s.median / p.median);

    constexpr int kStops = 10;
    // One process each, so the interrupt never lands between two commands.
    const Spread coop = stop_latency_ms("echo READY; exec sleep 1000", kStops);
    // This child ignores interrupt and hang-up, so its stop lasts until the kill signal.
    const Spread stubborn = stop_latency_ms("trap '' INT HUP; echo READY; exec sleep 1000", kStops);
    std::printf("pty_kill latency, %d runs, median (min..max), ms\n", kStops);
    std::printf("  cooperative child   %8.1f (%.1f..%.1f)\n", coop.median, coop.min, coop.max);
    std::printf("  stubborn child      %8.1f (%.1f..%.1f)\n", stubborn.median, stubborn.min, stubborn.max);

    constexpr int kPastes = 20;  // 2 MB in all: stays under the input queue's limit
    const PasteFigures paste = paste_answer(kPastes);
    std::printf("pty_write of 100 KB to a child that does not read, %d runs, median (min..max), us\n", kPastes);
    std::printf("  pty_write           %8.1f (%.1f..%.1f)\n", paste.paste_us.median, paste.paste_us.min,
                paste.paste_us.max);
    std::printf("  pty_is_running      %8.1f (%.1f..%.1f)\n", paste.idle_us.median, paste.idle_us.min,
                paste.idle_us.max);
    // How many times longer a paste takes than the cheapest call, by their medians.
    std::printf("  ratio               %8.1f x\n", paste.paste_us.median / paste.idle_us.median);
    return 0;
}
