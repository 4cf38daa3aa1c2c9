#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "data_service/event.h"

namespace analysis {

// The answer of the "Sa at T…" dialog for one station: Sa at `period` for EW, NS and UD by linear
// interpolation in the spectra (periods in any order), or the range text when `period` lies outside
// the tabulated periods.
std::string interpolate_sa(const std::vector<double>& periods, const data_service::ComponentRows& spectra,
                           double period);

// The same interpolation as numbers: Sa (g) of EW, NS and UD at `period`, or none when `period` lies
// outside the tabulated periods.
std::optional<std::array<double, 3>> sa_at_period(const std::vector<double>& periods,
                                                  const data_service::ComponentRows& spectra, double period);

}  // namespace analysis
