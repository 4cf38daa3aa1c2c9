#include "data_service/disk_cache.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <system_error>

#include "common/error.h"
#include "common/event_id.h"
#include "common/system_message.h"
#include "common/text.h"
#include "data_service/database_urls.h"

namespace data_service {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view STATION_FILE_ENDING = ".txt";

// At least one station or spectrum file with content: only then can the event be drawn offline.
bool holds_a_station_file(const fs::path& stations) {
    for (const auto& entry : fs::directory_iterator(stations)) {
        if (!viewer::ends_with_ignoring_case(entry.path().filename().string(), STATION_FILE_ENDING)) continue;
        if (entry.is_regular_file() && entry.file_size() > 0) return true;
    }
    return false;
}

}  // namespace

EventPaths cached_event_paths(std::string_view event_name, const fs::path& cache_root) {
    return EventPaths{cache_root / EVENTS_FOLDER / event_name, cached_workbook_path(cache_root)};
}

fs::path cached_workbook_path(const fs::path& cache_root) {
    return cache_root / CATALOGUE_FOLDER / WORKBOOK_FILE_NAME;
}

std::vector<std::string> list_cached_events(const fs::path& cache_root) {
    const fs::path events_folder = cache_root / EVENTS_FOLDER;
    std::vector<std::string> events;
    try {
        if (!fs::is_regular_file(cached_workbook_path(cache_root)) || !fs::is_directory(events_folder))
            return events;
        for (const auto& entry : fs::directory_iterator(events_folder)) {
            const std::string name = entry.path().filename().string();
            // One folder that cannot be read (its permissions, a loop of symbolic links) costs only its
            // own event, never the whole list.
            try {
                if (!entry.is_directory() || !viewer::is_event_identifier(name)) continue;
                const fs::path stations = entry.path() / STATIONS_FOLDER;
                if (fs::is_directory(stations) && holds_a_station_file(stations)) events.push_back(name);
            } catch (const fs::filesystem_error& error) {
                std::cerr << "skipping the cached event '" << name
                          << "': " << viewer::system_message(error.code()) << std::endl;
            }
        }
    } catch (const fs::filesystem_error& error) {
        throw viewer::Error("cannot list the events in the cache folder '" + events_folder.string() +
                            "': " + viewer::system_message(error.code()));
    }
    std::sort(events.begin(), events.end(), std::greater<>());
    return events;
}

}  // namespace data_service
