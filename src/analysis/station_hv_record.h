#pragma once

#include <string>

#include "ground_motion/hv_ratio.h"

// What a station's site response is computed from: per whole cached event that holds a record of the
// station, the smoothed Fourier amplitudes of its three components (kept in the parameter index).
namespace analysis {

struct StationHvRecord {
    std::string event_id;     // the event identifier, YYYY-MM-DD_hh-mm-ss_UTC
    std::string origin_time;  // the identifier's time in ISO 8601, "2024-03-01T12:34:56Z"
    ground_motion::SmoothedComponents components;
};

// "2024-03-01T12:34:56Z" for "2024-03-01_12-34-56_UTC"; the text unchanged when it is not an identifier.
std::string origin_time_of(const std::string& event_id);

}  // namespace analysis
