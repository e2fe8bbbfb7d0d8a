// The window-event hook: stops the terminal session when the window is gone.
#pragma once

#include <memory>

#include "lib/app_state.hpp"

namespace borvane {

enum class WindowEvent { Destroyed, Other };

void handle_window_event(const std::shared_ptr<LockedSession>& session, WindowEvent event);

}  // namespace borvane
