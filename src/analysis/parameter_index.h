#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/station_hv_record.h"
#include "data_service/event.h"
#include "ground_motion/hv_ratio.h"
#include "ground_motion/volcanic_gmm.h"

// The parameter index: per-record values of every whole cached event (the event's magnitude, depth and
// origin time, the station's distances, each component's PGA, PGV and Sa at the model's periods, and the
// smoothed Fourier components behind the station's H/V) in an SQLite file in the cache folder, so that
// views across events read one query instead of every event's text files. It is never the source of
// truth: each use brings it in line with the cache first (events added, changed or removed, a catalogue
// rewritten with other content), and a file that is missing, damaged or of another layout is built again
// from the cache. The viewer and the command line may use it at the same time.
namespace analysis {

inline constexpr std::string_view PARAMETER_INDEX_FILE = "parameter_index.sqlite";

// One record's values of one measure, with its event's and station's facts.
struct IndexedRecord {
    std::string event;
    std::string origin_time;  // "2024-05-20T01:02:03Z"
    double magnitude = 0.0;
    double depth_km = 0.0;
    std::string station;
    double epicentral_distance_km = 0.0;
    double hypocentral_distance_km = 0.0;
    std::optional<double> ew;
    std::optional<double> ns;
    std::optional<double> ud;
};

struct IndexedMeasure {
    std::vector<IndexedRecord> records;  // by event, then station
    std::size_t whole_events = 0;        // whole cached events in the index, with or without a value
};

// Every whole cached event's records of `measure`, the index first brought in line with the cache.
IndexedMeasure indexed_measure_records(const std::filesystem::path& cache_root,
                                       const ground_motion::GmmMeasure& measure);

// For each whole cached event that has `station`, newest last: the event, its origin time and the
// record's smoothed Fourier components.
std::vector<StationHvRecord> station_hv_records(const std::filesystem::path& cache_root,
                                                const std::string& station);
// The same for several stations in one query (every station of the whole cached events without
// `stations`), keyed by station code; a station that no whole cached event holds has no entry.
std::map<std::string, std::vector<StationHvRecord>> hv_records_by_station(
    const std::filesystem::path& cache_root, const std::optional<std::set<std::string>>& stations);

// Puts a just loaded event into the index unless it holds that copy already (the selection calls this
// after a download, a healing or a first read, so that a view across events finds it). `event` must be the
// whole event as loaded from `event_folder`.
void index_loaded_event(const std::filesystem::path& cache_root, const std::filesystem::path& event_folder,
                        const data_service::Event& event);

// Brings the index in line with the cache and returns how many events were read for it.
std::size_t refresh_parameter_index(const std::filesystem::path& cache_root);

}  // namespace analysis
