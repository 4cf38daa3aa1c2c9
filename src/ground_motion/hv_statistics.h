#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ground_motion/hv_ratio.h"

// A station's site response from its earthquake H/V curves, one per event: the mean curve and its spread
// in logarithms, and the fundamental frequency f0 treated as lognormal. Standard deviations are sample
// ones (divisor n − 1). Absent values are NaN.
namespace ground_motion {

// Fewest events with an H/V curve that make a site estimate, and the text shown when there are fewer.
inline constexpr std::size_t MIN_SITE_EVENTS = 3;
inline constexpr const char* TOO_FEW_EVENTS_TEXT = "at least 3 events are needed for a site estimate";

// Statistics at each frequency of StationHv::frequencies_hz over the records that have an H/V there (a
// record sampled more slowly keeps fewer frequencies); absent where fewer than MIN_SITE_EVENTS have.
struct SiteEstimate {
    std::vector<std::size_t> counts;  // records with an H/V at the frequency
    std::vector<double> mean_hv;      // exp(mean of ln H/V)
    std::vector<double> sigma_ln_hv;  // sample standard deviation of ln H/V
    std::vector<double> lower_hv;     // exp(mean − σ)
    std::vector<double> upper_hv;     // exp(mean + σ)
    std::size_t events = 0;           // records with an f0
    double f0_median_hz = 0.0;        // exp(mean of ln f0)
    double sigma_ln_f0 = 0.0;         // sample standard deviation of ln f0
    double peak_hv = 0.0;             // the mean curve's largest value (its lowest frequency on a tie)
    double peak_frequency_hz = 0.0;
};

struct StationHv {
    // Every frequency that any record keeps (the H/V grid up to the fastest record's Nyquist cut).
    std::vector<double> frequencies_hz;
    // Each record's f0 (hv_peak_frequency_hz), in the order of the records given; NaN for a record without
    // an H/V.
    std::vector<double> f0_hz;
    // Absent when fewer than MIN_SITE_EVENTS records have an H/V at some common frequency.
    std::optional<SiteEstimate> estimate;
    // TOO_FEW_EVENTS_TEXT without an estimate, empty with one.
    std::string note;
};

// The station's statistics from the H/V curves of its records (hv_curve). Throws viewer::Error when a
// curve's frequencies are not the first ones of the H/V grid or its ratios are not as many.
StationHv station_hv(const std::vector<HvCurve>& records);

}  // namespace ground_motion
