#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup/startup_state.h"
#include "data_service/time_limit.h"

namespace app {

// The first status texts of the page.
std::string online_status(std::size_t remote_event_count);
std::string offline_status(std::size_t cached_event_count);
// The status when no cache folder can be written: nothing can be downloaded, whatever the database
// does. Names the folders tried.
std::string unwritable_cache_status(std::size_t cached_event_count,
                                    const std::vector<std::filesystem::path>& tried_folders);

// The limit of the start's requests to the database, counted from now (the start deadline of
// data_service::request_options()).
data_service::TimeLimit start_limit();

// Start-up discovery: lists the cached events of `state.cache_root`, then tries the database once
// (catalogue refresh and magnitudes, remote events, envelope images). The first failure of any kind
// there switches to offline mode, which shows the cached events with the magnitudes of the cached
// workbook; when that workbook cannot be read, it shows no event and the status says why. Fills
// cached_events, initial_events, event_magnitudes, envelope_maps, initial_status and online. An events
// folder that cannot be listed starts the viewer without cached events, its cause on standard error
// and at the end of the status. A cache that cannot be written skips the database
// (nothing it sends could be kept) and says so in the status. The envelope listings travel beside the
// catalogue unless requests go one at a time (data_service::requests_overlap()); the event list is asked for
// only after the catalogue is in place, and the outcome is the same either way. The requests to the
// database end by `limit` at the latest; one it stops is a failure like any other.
void run_startup_discovery(StartupState& state, const data_service::TimeLimit& limit = start_limit());

}  // namespace app
