#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ground_motion/hv_ratio.h"

// What a station's site response is computed from: per whole cached event that holds a record of the
// station, the smoothed Fourier amplitudes of its three components. Every caller takes its records
// through this one type, whether they are computed from the cached files here or read from an index.
namespace analysis {

struct StationHvRecord {
    std::string event_id;     // the event identifier, YYYY-MM-DD_hh-mm-ss_UTC
    std::string origin_time;  // the identifier's time in ISO 8601, "2024-03-01T12:34:56Z"
    ground_motion::SmoothedComponents components;
};

// "2024-03-01T12:34:56Z" for "2024-03-01_12-34-56_UTC"; the text unchanged when it is not an identifier.
std::string origin_time_of(const std::string& event_id);

// The records of `station` in the whole cached events (those a finished download vouches for, or that
// hold every station of their catalogue sheet), oldest event first. A station is taken from an event as
// the event's load takes it: a catalogue row, a record of three columns and a spectrum file beside it;
// an event whose files or sheet cannot be read gives none. Reads each record's text file: the slow path.
std::vector<StationHvRecord> station_hv_records_from_cache(const std::filesystem::path& cache_root,
                                                           const std::string& station);

// The same for several stations at once (every station the whole cached events hold, without
// `stations`), keyed by station code; a station that no whole cached event holds has no entry.
std::map<std::string, std::vector<StationHvRecord>> hv_records_from_cache(
    const std::filesystem::path& cache_root, const std::optional<std::set<std::string>>& stations);

}  // namespace analysis
