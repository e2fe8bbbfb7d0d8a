// Remote control of the window by a WebDriver session (end-to-end tests only).
#pragma once

#include <webkit2/webkit2.h>

namespace borvane {

// Lets an automation session drive the window's view.
void enable_automation(WebKitWebContext* ctx);

}  // namespace borvane
