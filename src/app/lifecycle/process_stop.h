#pragma once

namespace app {

// Ends the process at once with status 0: no exit handlers, no flushing, no waiting for other threads;
// requests in progress are cut off and, in the desktop entry, the window goes with the process.
[[noreturn]] void stop_application_process();

}  // namespace app
