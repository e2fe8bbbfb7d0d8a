// The host's one piece of managed state.
#pragma once

#include <memory>
#include <mutex>

#include "pty/pty_session.hpp"

namespace borvane {

// The terminal session behind the state lock.
struct LockedSession {
    std::mutex lock;
    PtySession session;
};

struct AppState {
    std::shared_ptr<LockedSession> session;
};

// A fresh state: no child, counter 0, no writer, no master.
AppState make_app_state();

}  // namespace borvane
