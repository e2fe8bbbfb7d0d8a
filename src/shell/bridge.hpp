// The page's calls into the host (invokes) and their answers.
#pragma once

#include <webkit2/webkit2.h>

namespace borvane {

// Registers the message handler the page half calls and injects that page
// half into every top frame the manager serves.
void install_bridge(WebKitUserContentManager* manager);

}  // namespace borvane
