// The host's one piece of managed state.
#pragma once

#include <memory>

#include "pty/pty_session.hpp"

namespace borvane {

struct AppState {
    std::shared_ptr<LockedSession> session;
};

// A fresh state: no child, counter 0, no writer, no master.
AppState make_app_state();

}  // namespace borvane
