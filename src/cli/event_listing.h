#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "common/error.h"

// What the command line says about an event: the catalogue's figures and the state of its cache copy.
namespace cli {

struct EventEntry {
    std::string name;
    std::optional<double> magnitude;  // duration magnitude, as the catalogue gives it
    std::optional<double> depth_km;   // from the event's first station row
    std::optional<double> latitude;   // the epicentre, from the same row
    std::optional<double> longitude;
    // Stations with records, as the page counts them: of a cached event, the stations of its sheet whose
    // record and spectrum files the cache holds; unknown for an event not in the cache.
    std::optional<std::size_t> stations;
    bool in_catalogue = false;  // the catalogue workbook has the event's sheet
    bool cached = false;        // the cache can show it offline
    bool complete = false;      // its download finished and its files are all in place
};

// Whether the record of a finished download in `event_folder` vouches for every file it lists.
bool download_complete(const std::filesystem::path& event_folder);

// The entries of `names` from the cached catalogue workbook and the disk cache.
std::vector<EventEntry> describe_events(const std::vector<std::string>& names,
                                        const std::filesystem::path& cache_root);

bool passes(const EventEntry& entry, const EventFilter& filter);

// The database's events, newest first and each once, with the cached catalogue refreshed first when it
// is older than the viewer's refresh interval. Fails with database_unreachable() when the database
// cannot be used.
std::vector<std::string> remote_events(const std::filesystem::path& cache_root);

// The failure of a command that needs the database and could not use it: "cannot reach the records
// database (the database's error)". A wrong ORVALA_BASE_URL is told as itself by check_database_root().
viewer::Error database_unreachable(const std::exception& error);
// Throws viewer::Error when the database root in force is not a valid URL.
void check_database_root();

// "YYYY-MM-DD hh:mm:ss" of an identifier.
std::string event_time_text(const std::string& name);

}  // namespace cli
