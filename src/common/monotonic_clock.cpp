/*
 * Reads the steady clock unless a replacement is set; the atomic flag spares ordinary reads the
 * mutex that guards the replacement.
 */
#include "common/monotonic_clock.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace viewer {

namespace {
std::mutex clock_mutex;
std::function<double()> replaced_clock;
std::atomic<bool> clock_is_replaced{false};
}  // namespace

double monotonic_seconds() {
    if (clock_is_replaced.load(std::memory_order_acquire)) {
        // The replacement runs under this lock, so it must not call either function here: the
        // mutex is not recursive.
        std::lock_guard lock(clock_mutex);
        // Checked again, since the real clock may have been restored between the flag's load and
        // the lock.
        if (replaced_clock) return replaced_clock();
    }
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

void set_monotonic_clock(std::function<double()> clock) {
    std::lock_guard lock(clock_mutex);
    replaced_clock = std::move(clock);
    clock_is_replaced.store(static_cast<bool>(replaced_clock), std::memory_order_release);
}

}  // namespace viewer
