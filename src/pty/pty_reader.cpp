#include "pty/pty_reader.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "pty/pty_child.hpp"
#include "pty/session_keeper.hpp"
#include "pty/utf8_pieces.hpp"

namespace borvane {

namespace {

constexpr std::size_t kReadSize = 4096;
constexpr std::size_t kMaxCarry = 3;

// Once the child has exited, how long processes it left behind may hold the
// terminal open before the run is reported ended without them...
constexpr std::chrono::milliseconds kLeftBehindGrace{1000};
// ... unless output written before the exit may still wait in the terminal
// (the kernel holds less than this for a pseudo-terminal).
constexpr std::size_t kBeforeExitBytes = 128 * 1024;

void emit_exit(EventSink& events, int exit_code, bool helper_ended, const PtyReaderArgs& args) {
    // A plain json object: its keys come out sorted.
    nlohmann::json payload{{"exit_code", exit_code}, {"session_id", args.session_id}};
    // The run ended because the helper that held it (the session keeper) did.
    if (helper_ended) payload["helper_ended"] = true;
    if (args.output) return args.output->finish(args.session_id, payload.dump(), events);
    try {
        events.emit_for_session("pty-exit", payload.dump(), args.generation, args.session_id);
    } catch (...) {
    }
}

}  // namespace

void emit_pty_data(EventSink& events, std::string_view text,
                   const std::shared_ptr<std::atomic<std::uint64_t>>& generation, std::uint64_t session_id) {
    try {
        // Tagged with its session: what a stop finds still queued is dropped.
        events.emit_text_for_session("pty-data", std::string(text), generation, session_id);
    } catch (...) {
    }
}

void run_pty_reader(PtyReaderArgs args) {
    auto current = [&] { return args.generation->load() == args.session_id; };
    EventSink& events = *args.events;
    auto emit_piece = [&](std::string_view piece) {
        if (args.output) args.output->add(args.session_id, piece, events);
        else emit_pty_data(events, piece, args.generation, args.session_id);
    };

    // The carried bytes of a cut-short character sit right before each read's
    // bytes, so text is emitted straight from this buffer.
    std::array<char, kMaxCarry + kReadSize> buf;
    std::size_t carried = 0;
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> exited_by;  // the child's exit plus the grace
    std::size_t read_since_exit = 0;
    while (true) {
        pollfd fds[2] = {{args.master.get(), POLLIN, 0}, {args.exit_event.get(), POLLIN, 0}};
        const nfds_t count = args.exit_event && !exited_by ? 2 : 1;
        int wait = -1;
        if (exited_by) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*exited_by - Clock::now()).count();
            wait = static_cast<int>(std::max<long long>(0, left));
        }
        const int ready = ::poll(fds, count, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (count == 2 && fds[1].revents) exited_by = Clock::now() + kLeftBehindGrace;
        if (ready < 0) break;
        if (fds[0].revents) {
            const ssize_t n = ::read(args.master.get(), buf.data() + carried, kReadSize);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // 0 or an error (EIO once the last slave handle is gone): the end of output.
            if (n <= 0) break;
            if (!current()) return;
            if (exited_by) read_since_exit += static_cast<std::size_t>(n);
            const std::string_view pending(buf.data(), carried + static_cast<std::size_t>(n));
            const std::size_t keep = emit_utf8_pieces(pending, [&](std::string_view piece) { emit_piece(piece); });
            std::memmove(buf.data(), pending.data() + pending.size() - keep, keep);
            carried = keep;
            if (!exited_by || Clock::now() < *exited_by || read_since_exit < kBeforeExitBytes) continue;
        }
        // Others still hold the terminal after the grace: the run is over.
        if (exited_by && Clock::now() >= *exited_by) break;
    }

    if (!current()) return;
    if (carried > 0) emit_piece(lossy_utf8(std::string_view(buf.data(), carried)));

    // The output may end a moment before the child does (or long before, when
    // it closed its terminal and goes on). Check without blocking, never
    // waiting while the slot is locked, so a stop always gets the slot.
    auto pause = std::chrono::milliseconds(1);
    while (true) {
        std::optional<int> code;
        {
            std::lock_guard<std::mutex> slot(args.child->lock);
            if (!current()) return;
            if (!args.child->child) {
                code = 0;
            } else {
                const PtyChild::Poll p = args.child->child->poll();
                if (p.state == PtyChild::State::Exited) code = p.exit_code;
                if (p.state == PtyChild::State::Failed) code = 0;
            }
        }
        if (code) {
            // What the run left behind (a helper that ignores hang-up, a
            // service that left the session) ends with it, as a stop would
            // end it; the shell's session gets hang-up. A stop that began
            // meanwhile does that itself, and so did the loss of a keeper.
            const bool helper_ended = args.run != 0 && keeper_lost_run(args.run);
            if (args.run != 0 && !helper_ended && current()) keeper_end(args.run);
            emit_exit(events, *code, helper_ended, args);
            return;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

void start_pty_reader(PtyReaderArgs args) {
    try {
        std::thread(run_pty_reader, std::move(args)).detach();
    } catch (...) {
        // No thread to read the terminal: the session could never end cleanly.
        std::abort();
    }
}

}  // namespace borvane
