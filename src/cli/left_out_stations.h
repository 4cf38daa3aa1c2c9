#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "data_service/event.h"
#include "ground_motion/band_pass.h"

// Stations that a processing choice cannot apply to (their sampling cannot hold the filter's high
// corner): a table command leaves them out, writes the other stations, names each one left out on
// standard error and ends with exit status 1, so that a script sees the table is short.
namespace cli {

struct LeftOutStation {
    std::string event;
    std::string station;
    std::string reason;
};

// Why `processing` does not suit the station's sampling, or nothing when it does (always for the
// record as published).
std::optional<std::string> unsuited_processing(const data_service::Event& event, std::size_t station,
                                               const std::optional<ground_motion::BandPass>& processing);

// "orvala-viewer-cli COMMAND: left out EVENT, station CODE: REASON" for each, then a count; nothing
// when none was left out.
void report_left_out(const std::string& command, const std::vector<LeftOutStation>& stations);

}  // namespace cli
