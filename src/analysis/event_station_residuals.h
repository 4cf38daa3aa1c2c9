#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/gmm_comparison.h"
#include "analysis/parameter_index.h"
#include "ground_motion/event_station_terms.h"

// The residuals of every whole cached event against the ground-motion model for volcanic areas, split into
// an event term, a station term and what is left (R = c + δB + δS2S + δWS), as the model card's single
// event is compared: observed value, median, magnitude, depth, form and hypocentral distance are the card's.
namespace analysis {

// A term is shown for an event recorded by at least this many stations and a station that recorded at
// least this many events; fewer than MIN_TERM_EVENTS such events give no decomposition.
inline constexpr std::size_t MIN_STATIONS_PER_EVENT = 3;
inline constexpr std::size_t MIN_EVENTS_PER_STATION = 3;
inline constexpr std::size_t MIN_TERM_EVENTS = 5;

struct ResidualRow {
    std::string event;
    std::string origin_time;
    std::string station;
    double magnitude = 0.0;
    double depth_km = 0.0;
    double distance_km = 0.0;  // hypocentral
    double observed = 0.0;     // in the page's unit (g, or cm/s for PGV)
    double median = 0.0;
    double residual = 0.0;      // R = log10(observed / median)
    double event_term = 0.0;    // δB
    double station_term = 0.0;  // δS2S
    double within = 0.0;        // δWS = R − c − δB − δS2S
};

struct TermRow {
    std::string name;         // the event identifier or the station code
    std::string origin_time;  // events only
    double magnitude = 0.0;   // events only
    std::size_t records = 0;  // stations of the event, events of the station
    ground_motion::TermEstimate term;
};

struct AcrossEventTerms {
    GmmChoices choices;
    std::size_t cached_events = 0;      // whole cached events
    std::size_t qualifying_events = 0;  // of them, recorded by MIN_STATIONS_PER_EVENT stations with a value
    // Why there is no decomposition (too few events); the fields below are then empty.
    std::optional<std::string> shortfall;
    std::vector<ResidualRow> rows;  // by event, then station
    double c = 0.0;
    double tau = 0.0;
    double phi_s2s = 0.0;
    double phi_0 = 0.0;
    std::vector<TermRow> event_terms;    // events with MIN_STATIONS_PER_EVENT stations, by origin time
    std::vector<TermRow> station_terms;  // stations with MIN_EVENTS_PER_STATION events, by term
    std::size_t station_count = 0;       // stations with a residual
};

// The decomposition of `indexed` (the index's records of the choice's measure).
AcrossEventTerms across_event_terms(const IndexedMeasure& indexed, const GmmChoices& choices);
// The same over the cache's parameter index, brought in line with the cache first.
AcrossEventTerms across_event_terms(const std::filesystem::path& cache_root, const GmmChoices& choices);

// "Event and station terms need 5 events recorded by at least 3 stations; the cache holds 2 such events
// (4 whole events cached)."
std::string terms_shortfall_message(std::size_t qualifying_events, std::size_t cached_events);

}  // namespace analysis
