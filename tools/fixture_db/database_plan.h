#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"

namespace fixture {

enum class Network { Ran, Ingv };

// What an event is there to show: an ordinary event, or one of the awkward cases of --awkward.
enum class EventKind {
    Ordinary,
    // Station files "MY STA.TXT" and "MY STA_SA.txt" (a blank in the code, an upper-case ending), the
    // shaking map "Map Soil C.JPG", and a Stations listing cluttered with a "plots/" sub-folder and a
    // "notes.pdf" file.
    AwkwardNames,
    // Station NOSA without its spectrum file, station ZERO with zero-byte record and spectrum files (both
    // keep their catalogue rows; ZERO, nearest to the epicentre, holds the event's largest values), a
    // zero-byte waveform file, and no Estimated_shaking folder at all.
    Incomplete,
    // A complete event folder whose identifier has no sheet in the catalogue.
    Uncatalogued,
};

// How a station's files are written.
enum class StationFiles {
    Complete,    // record and spectrum
    NoSpectrum,  // record only
    ZeroBytes,   // both files present but empty
};

struct OriginTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct StationPlan {
    std::string code;  // the catalogue's "Station" cell and the stem of the station's files
    std::string record_file_name;
    std::string spectrum_file_name;
    StationFiles files = StationFiles::Complete;
    double latitude = 0.0;
    double longitude = 0.0;
    double distance_km = 0.0;  // epicentral, rounded as the catalogue shows it
    double dt_s = 0.0;
    std::size_t samples = 0;
    std::uint64_t stream = 0;  // identifies the station's random numbers
};

struct EventPlan {
    std::string identifier;  // YYYY-MM-DD_hh-mm-ss_UTC
    OriginTime origin;
    EventKind kind = EventKind::Ordinary;
    Network network = Network::Ran;
    double magnitude = 0.0;
    double depth_km = 0.0;
    double latitude = 0.0;
    double longitude = 0.0;
    std::vector<StationPlan> stations;  // nearest first: the catalogue's row order
    std::uint64_t stream = 0;

    bool in_catalogue() const { return kind != EventKind::Uncatalogued; }
};

struct DatabasePlan {
    std::uint64_t seed = 0;
    std::vector<EventPlan> events;  // ordinary events in time order, then the awkward ones
};

DatabasePlan plan_database(const Options& options);

const char* describe(EventKind kind);

// Epicentral distance in km on a spherical earth.
double distance_km(double latitude1, double longitude1, double latitude2, double longitude2);

}  // namespace fixture
