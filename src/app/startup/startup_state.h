#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/app_paths.h"
#include "data_service/catalogue.h"
#include "data_service/listings.h"

namespace app {

// Classes of the status bar, whose dot tells whether the database answered or the cache stands in.
inline constexpr const char* ONLINE_STATUS_CLASS = "status-online";
inline constexpr const char* OFFLINE_STATUS_CLASS = "status-offline";
inline const char* status_class(bool online) { return online ? ONLINE_STATUS_CLASS : OFFLINE_STATUS_CLASS; }

// What the server knows at start: computed once on the main thread while the server module loads,
// then read without a lock by every request thread.
struct StartupState {
    std::filesystem::path app_root;          // holds assets/ and web/
    std::filesystem::path application_root;  // the executable's folder
    std::filesystem::path cache_root;        // where downloads are kept (see app_paths.h)
    viewer::CacheLocation cache_location = viewer::CacheLocation::BesideExecutable;
    std::vector<std::filesystem::path> cache_candidates;  // the folders tried for the cache
    bool update_available = false;
    std::vector<std::string> cached_events;
    std::vector<std::string> initial_events;
    data_service::EventMagnitudes event_magnitudes;
    data_service::EnvelopeMaps envelope_maps;
    std::string initial_status;
    bool online = false;         // whether the start reached the database (the status dot's colour)
    std::string epicentre_star;  // PNG data URI of the epicentre marker
};

}  // namespace app
