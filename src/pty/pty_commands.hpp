// The terminal commands. The body of `pty_X` is in pty/pty_X.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/args.hpp"
#include "core/event_sink.hpp"
#include "core/reply.hpp"
#include "pty/pty_session.hpp"

namespace borvane {

Reply pty_spawn(const std::shared_ptr<EventSink>& events, LockedSession& session, const std::string& command,
                const std::vector<std::string>& args, const OptText& cwd, std::uint16_t rows, std::uint16_t cols);
Reply pty_write(LockedSession& session, const std::string& data);
Reply pty_resize(LockedSession& session, std::uint16_t rows, std::uint16_t cols);
Reply pty_kill(LockedSession& session);
Reply pty_is_running(LockedSession& session);

}  // namespace borvane
