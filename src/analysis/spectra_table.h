#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "analysis/chart_choices.h"
#include "analysis/station_analysis.h"

// The spectra one station's chart shows for the chosen damping, measure and processing, as named columns
// over ascending periods: what the page's CSV export and the command line's spectra table both write.
namespace analysis {

struct SpectraTable {
    std::vector<double> periods_s;             // ascending
    std::vector<std::string> headers;          // of `columns`, after the period column "T (s)"
    std::vector<std::vector<double>> columns;  // each of periods_s.size() values
};

inline constexpr const char* SPECTRA_PERIOD_HEADER = "T (s)";

// The computed spectra at the chosen damping (at 5 % for a processed record, whose spectra the file
// cannot give), the spectrum file's beside them when the record is as published and the damping is the
// file's, and for a rotated measure the RotD50, RotD100 (with its angle) and RotD00 spectra.
SpectraTable spectra_table(const data_service::Event& event, std::size_t station,
                           const StationAnalysis& analysis, const ChartChoices& choices);
// The headers spectra_table() gives under `choices`, whatever the station.
std::vector<std::string> spectra_headers(const ChartChoices& choices);

}  // namespace analysis
