#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data_service/catalogue.h"
#include "data_service/event.h"

namespace cli {

// The cached events a command reads: `names`, each of which must be in the cache (else a usage error),
// or, with `all_cached`, every event the cache can show.
std::vector<std::string> cached_event_names(const std::vector<std::string>& names, bool all_cached,
                                            const std::filesystem::path& cache_root);

// Loads a cached event as the viewer does.
std::shared_ptr<const data_service::Event> load_cached_event(const std::string& name,
                                                             const std::filesystem::path& cache_root,
                                                             const data_service::EventMagnitudes& magnitudes);

// Runs `work(i)` for i in [0, count) on every core, the caller's thread included; the first exception is
// thrown once all have stopped. A stop request (Ctrl+C) ends it between items with Interrupted.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace cli
