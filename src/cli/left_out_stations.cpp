/*
 * Checks one station's sampling step against a band-pass choice, and writes the notice about the
 * stations a table had to omit. An empty answer from the band-pass check means the filter fits,
 * and with no processing chosen there is nothing to check.
 */
#include "cli/left_out_stations.h"

#include <cstdio>

namespace cli {

std::optional<std::string> unsuited_processing(const data_service::Event& event, std::size_t station,
                                               const std::optional<ground_motion::BandPass>& processing) {
    if (!processing) return std::nullopt;
    std::string problem = ground_motion::band_pass_problem(*processing, event.stations.at(station).dt_s);
    if (problem.empty()) return std::nullopt;
    return problem;
}

void report_left_out(const std::string& command, const std::vector<LeftOutStation>& stations) {
    if (stations.empty()) return;
    const std::string prefix = "orvala-viewer-cli " + command + ": ";
    std::string text;
    for (const LeftOutStation& left_out : stations) {
        text += prefix + "left out " + left_out.event + ", station " + left_out.station + ": " +
                left_out.reason + "\n";
    }
    text += prefix + std::to_string(stations.size()) + (stations.size() == 1 ? " station" : " stations") +
            " left out: the processing does not suit their sampling; the table holds the others\n";
    // One call writes the whole notice: two omitted stations give three lines, the last counting 2
    // stations.
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace cli
