#pragma once

namespace borvane {

// Builds the application and runs its event loop; the process ends inside.
[[noreturn]] void run(int argc, char** argv);

}  // namespace borvane
