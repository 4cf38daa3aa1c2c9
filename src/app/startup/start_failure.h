#pragma once

#include <cstdlib>
#include <exception>
#include <utility>

namespace app {

// Ends a start that failed: the message goes to standard error and the process ends at once with a
// failure status. No destructor runs, so nothing waits for the serving thread or its open connections.
[[noreturn]] void fail_start(const char* message) noexcept;

// Runs one step of a start and returns its result. A step that throws ends the process through
// fail_start right here, before the exception can unwind through the caller's objects (a running
// server, whose destructor would wait for every open connection).
template <typename Step>
decltype(auto) run_start_step(Step&& step) noexcept {
    try {
        return std::forward<Step>(step)();
    } catch (const std::exception& error) {
        fail_start(error.what());
    } catch (...) {
        fail_start("The viewer could not start because of an unexpected internal error.");
    }
}

}  // namespace app
