/*
 * Builds the host's starting state around one newly made, shared LockedSession.
 */
#include "lib/app_state.hpp"

namespace borvane {

AppState make_app_state() { return AppState{std::make_shared<LockedSession>()}; }

}  // namespace borvane
