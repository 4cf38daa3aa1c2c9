/*
 * Runs a callback on a detached thread that waits on a condition variable until a deadline or a
 * cancel flag. Handle and thread share the state, so either may go first.
 */
#include "app/lifecycle/one_shot_timer.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/lifecycle/thread_name.h"

namespace app {

struct OneShotTimer::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;
};

OneShotTimer OneShotTimer::start(std::chrono::duration<double> delay, std::string thread_name,
                                 std::function<void()> callback) {
    OneShotTimer timer;
    timer.state_ = std::make_shared<State>();
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
    std::thread([state = timer.state_, deadline, name = std::move(thread_name),
                 callback = std::move(callback)] {
        set_current_thread_name(name);
        {
            std::unique_lock lock(state->mutex);
            // Returns the flag: true ends the thread without the callback, false means the
            // deadline passed.
            if (state->wake.wait_until(lock, deadline, [&] { return state->cancelled; })) return;
            // From here on a cancel comes too late: the callback decides from what it finds.
        }
        // Runs without the mutex; otherwise a cancel made under a lock that the callback also
        // needs would deadlock.
        callback();
    }).detach();
    return timer;
}

void OneShotTimer::cancel() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
    }
    state_->wake.notify_all();
}

}  // namespace app
