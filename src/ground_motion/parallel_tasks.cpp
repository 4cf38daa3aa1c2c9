#include "ground_motion/parallel_tasks.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace ground_motion {

void share_tasks(std::size_t count, const std::function<void(std::size_t)>& task) {
    // Workers take the next task until none is left.
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < count;) task(k);
    };
    const std::size_t workers =
        std::min<std::size_t>(count, std::max(1U, std::thread::hardware_concurrency()));
    std::vector<std::jthread> helpers;
    helpers.reserve(workers);
    for (std::size_t k = 1; k < workers; ++k) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no thread to spare: the workers already running and this one share the rest
        }
    }
    work();
    helpers.clear();  // joins: the helpers may still be on their last task
}

}  // namespace ground_motion
