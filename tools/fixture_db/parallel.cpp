/*
 * The calling thread and its helper threads draw task indices from one shared atomic counter until
 * the tasks run out or one of them throws.
 */
#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace fixture {

void run_in_parallel(const std::vector<std::function<void()>>& tasks, unsigned threads) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr first_error;
    std::mutex error_lock;
    auto work = [&] {
        for (std::size_t i = next++; i < tasks.size() && !failed; i = next++) {
            try {
                tasks[i]();
            } catch (...) {
                const std::lock_guard guard(error_lock);
                if (!first_error) first_error = std::current_exception();
                failed = true;
            }
        }
    };
    // The calling thread counts as one, so 3 tasks with 8 threads start 2 helpers, and 0 threads
    // still runs everything here.
    const unsigned count = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(tasks.size())));
    std::vector<std::jthread> workers;
    for (unsigned t = 1; t < count; ++t) workers.emplace_back(work);
    work();
    // Joins the helpers, so first_error can be read without the lock.
    workers.clear();
    if (first_error) std::rethrow_exception(first_error);
}

}  // namespace fixture
