#pragma once

#include <array>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace data_service {

inline constexpr std::array<const char*, 3> COMPONENTS = {"EW", "NS", "UD"};
inline constexpr std::array<const char*, 3> COLORS = {"#2563eb", "#ef4444", "#111827"};

inline constexpr const char* RAN_SOURCE = "Rete accelerometrica nazionale (RAN)";
inline constexpr const char* INGV_SOURCE = "Istituto nazionale di geofisica vulcanologia (INGV)";

// A largest value of one station: in g, with the component that has it ("EW", "NS", "UD" or "-").
struct StationMetric {
    double value = 0.0;
    std::string component = "-";
    bool operator==(const StationMetric&) const = default;
};

// A largest value of the event: in g, with the station code and the component ("-" and "-" when none).
struct EventMaximum {
    double value = -std::numeric_limits<double>::infinity();  // when the sheet holds no such value
    std::string station = "-";
    std::string component = "-";
    bool operator==(const EventMaximum&) const = default;
};

struct Station {
    std::string name;
    double latitude = 0.0;
    double longitude = 0.0;
    double distance_km = 0.0;
    double dt_s = 0.0;
    StationMetric pga;
    StationMetric sa03;
    StationMetric sa1;
};

// Three rows, EW, NS and UD, of equal length.
using ComponentRows = std::array<std::vector<double>, 3>;

// One loaded event. Built once by load_event and shared read-only (std::shared_ptr<const Event>);
// entry i of times, records, periods, spectra and stations belongs to station i.
struct Event {
    std::string name;
    std::string source;
    double magnitude = 0.0;
    double depth_km = 0.0;
    double latitude = 0.0;
    double longitude = 0.0;
    std::vector<std::vector<double>> times;    // k * dt, k = 0 .. n-1
    std::vector<ComponentRows> records;        // accelerations in g
    std::vector<std::vector<double>> periods;  // in file order, not sorted
    std::vector<ComponentRows> spectra;        // spectral accelerations in g
    std::vector<Station> stations;
    // The codes of the catalogue's station rows for this event that the folder held no complete station
    // for (a file missing or empty, a table of the wrong width), in row order; empty when the folder held
    // every station the catalogue lists.
    std::vector<std::string> missing_stations;
    std::vector<std::filesystem::path> shaking_maps;
    // The files of the folder that hold something the event cannot use: station tables of the wrong
    // width (their stations are passed over), in station order, then shaking maps that are empty or not a
    // whole JPEG or PNG (they stay listed), in map order. Copies damaged in the cache, or damaged by the
    // database itself; empty when the folder's files are all sound.
    std::vector<std::filesystem::path> damaged_files;
    int catalogue_event_count = 0;
    double catalogue_max_magnitude = -std::numeric_limits<double>::infinity();  // when none is found
    std::string catalogue_max_date = "-";
    EventMaximum max_pga;
    EventMaximum max_sa03;
    EventMaximum max_sa1;
};

}  // namespace data_service
