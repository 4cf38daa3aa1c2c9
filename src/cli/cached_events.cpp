/*
 * Resolves which cached events to read, loads one, and spreads indexed work over threads. Names
 * are checked against the cache listing before they are returned. The threads of parallel_for
 * share one counter and one failure slot.
 */
#include "cli/cached_events.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "cli/arguments.h"
#include "cli/interrupt.h"
#include "data_service/disk_cache.h"
#include "data_service/event_loader.h"

namespace cli {

std::vector<std::string> cached_event_names(const std::vector<std::string>& names, bool all_cached,
                                            const std::filesystem::path& cache_root) {
    const std::vector<std::string> cached = data_service::list_cached_events(cache_root);
    if (all_cached) return cached;
    for (const std::string& name : names) {
        if (std::find(cached.begin(), cached.end(), name) == cached.end())
            throw UsageError("unknown event '" + name + "': it is not in the disk cache (fetch it first)");
    }
    return names;
}

std::shared_ptr<const data_service::Event> load_cached_event(
    const std::string& name, const std::filesystem::path& cache_root,
    const data_service::EventMagnitudes& magnitudes) {
    const data_service::EventPaths paths = data_service::cached_event_paths(name, cache_root);
    return data_service::load_event(paths.folder, paths.workbook, &magnitudes);
}

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    const auto worker = [&] {
        while (true) {
            {
                const std::lock_guard lock(failure_lock);
                // Tested before claiming an index, so a failure stops new items while those
                // already running finish.
                if (failure) return;
            }
            const std::size_t index = next.fetch_add(1);
            if (index >= count) return;
            try {
                // Inside the try so that an interruption is recorded like any failure; an
                // exception leaving a helper thread would end the program.
                stop_if_interrupted();
                work(index);
            } catch (...) {
                const std::lock_guard lock(failure_lock);
                if (!failure) failure = std::current_exception();
                return;
            }
        }
    };
    // hardware_concurrency may return 0. The caller is one worker, so 8 cores and 3 items start 2
    // helpers.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::jthread> helpers;
    for (std::size_t k = 1; k < std::min(cores, count); ++k) helpers.emplace_back(worker);
    worker();
    // Destroying the jthreads joins them, so failure can then be read without the lock.
    helpers.clear();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace cli
