#pragma once

#include <array>
#include <vector>

#include "synthetic_record.h"

namespace fixture {

inline constexpr double SPECTRUM_DAMPING = 0.05;

// About a hundred periods spaced evenly in logarithm from 0.01 s to 10 s, with 0.3 s and 1 s among
// them, so the catalogue's Sa(0.3 s) and Sa(1 s) are rows of the spectrum files.
std::vector<double> spectrum_periods();

// Pseudo-spectral acceleration ω²·max|u| of a damped single-degree-of-freedom oscillator driven by
// each component, in the record's unit, at every period. The ground acceleration is taken as linear
// between samples and the oscillator is stepped with the exact solution for such a load (Nigam and
// Jennings), which is stable and exact for any ratio of period to sampling interval.
std::array<std::vector<double>, COMPONENT_COUNT> response_spectrum(const Record& record,
                                                                   const std::vector<double>& periods,
                                                                   double damping = SPECTRUM_DAMPING);

}  // namespace fixture
