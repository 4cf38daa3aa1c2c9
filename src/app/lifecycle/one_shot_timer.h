#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace app {

// A callback run once, after a delay, on a detached thread of its own, unless cancelled before the
// delay is over. The thread never keeps the process alive. A default-constructed timer is "none".
class OneShotTimer {
  public:
    OneShotTimer() = default;

    // Starts the wait at once. Throws std::system_error when no thread can be started.
    static OneShotTimer start(std::chrono::duration<double> delay, std::string thread_name,
                              std::function<void()> callback);

    // Cancels the callback if it has not begun; a callback already running is not affected. Safe from
    // any thread, also on a timer that has fired or was never started.
    void cancel();

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace app
