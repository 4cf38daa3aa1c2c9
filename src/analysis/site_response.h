#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "analysis/station_hv_record.h"
#include "ground_motion/hv_statistics.h"

// A station's site response across events: each event's earthquake H/V curve, the mean curve with its
// ±1σ band in logarithms, the lognormal statistics of the fundamental frequency f0 and the mean curve's
// peak (ground_motion/hv_statistics.h), with the current event's curve picked out.
namespace analysis {

struct SiteResponseEvent {
    std::string event_id;
    std::string origin_time;
    ground_motion::HvCurve curve;
    double f0_hz = 0.0;  // the frequency of the curve's largest H/V; NaN without a ratio
};

struct SiteResponse {
    std::string station;
    // One per record given, in that order (oldest first from the loaders).
    std::vector<SiteResponseEvent> events;
    // The statistics over `events`: frequencies, f0s, the estimate when at least MIN_SITE_EVENTS have
    // a curve, otherwise the note TOO_FEW_EVENTS_TEXT.
    ground_motion::StationHv statistics;
    // The current event's curve: one of `events` when it is among the records, otherwise computed from
    // the record in hand and drawn, yet outside the statistics.
    std::optional<SiteResponseEvent> current;
    bool current_in_statistics = false;
};

// The site response of `station` from its records. `current`, when given, is the current event's record
// of the station. Throws viewer::Error when a record's amplitudes are not on the H/V grid.
SiteResponse site_response(std::string station, const std::vector<StationHvRecord>& records,
                           const std::optional<StationHvRecord>& current = std::nullopt);

// "f0 = 1.83 Hz (σ ln = 0.12) from 14 events, peak H/V 4.2", or TOO_FEW_EVENTS_TEXT without an estimate.
std::string site_response_summary(const SiteResponse& response);

// The response as columns over its frequencies: f (Hz), the mean H/V, mean −1σ and mean +1σ, then one
// column per event (named after it). A value that is absent is NaN.
struct SiteResponseColumns {
    std::vector<std::string> headers;
    std::vector<std::vector<double>> columns;  // columns[0] holds the frequencies
};
SiteResponseColumns site_response_columns(const SiteResponse& response);

}  // namespace analysis
