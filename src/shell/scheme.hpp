// The application's own scheme: the embedded interface files it serves, and
// the navigation policy that keeps the view on them.
#pragma once

#include <webkit2/webkit2.h>

namespace borvane {

// Serves the embedded files under the application's scheme in `ctx`, as a
// secure origin that answers CORS requests.
void register_app_scheme(WebKitWebContext* ctx);

// The view never leaves the embedded interface, opens no second view and
// grants no permission; a link the user opens in a new window goes to the
// desktop's default handler.
void install_navigation_policy(WebKitWebView* view);

}  // namespace borvane
