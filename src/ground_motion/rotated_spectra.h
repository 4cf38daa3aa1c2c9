#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace ground_motion {

// Angles of the rotation: θ = 0°, 1°, …, 179°.
inline constexpr std::size_t ROTATION_ANGLES = 180;

// Orientation-independent peaks of two horizontal series x (EW) and y (NS) on one time base: for every
// angle θ the peak over time of |x(t)·cos θ + y(t)·sin θ|, then over the 180 angles:
struct RotatedPeaks {
    double rotd50 = 0.0;        // the median: the mean of the 90th and 91st sorted peaks
    double rotd100 = 0.0;       // the largest peak
    double rotd00 = 0.0;        // the smallest peak
    int rotd100_angle_deg = 0;  // the angle of the largest (the first such angle)
};

// Peaks of the rotated series over their common length (the shorter of the two).
RotatedPeaks rotated_peaks(std::span<const double> x, std::span<const double> y);

// The peaks of the rotation at every angle, in the order of the angles (for tests and checks).
std::vector<double> peaks_per_angle(std::span<const double> x, std::span<const double> y);

// RotD spectra of a pair of horizontal records in g sampled every `dt` s, at `periods_s`: the oscillator
// displacements of both components by the exact solver of response_spectrum (same damping, no resampling),
// rotated, and converted to pseudo-spectral acceleration ω² × peak (g). A period that is zero or negative
// is a rigid oscillator: the rotated peaks of the records themselves. The work is shared among threads.
struct RotatedSpectra {
    std::vector<double> rotd50_g;
    std::vector<double> rotd100_g;
    std::vector<double> rotd00_g;
    std::vector<int> rotd100_angle_deg;
};
RotatedSpectra rotated_spectra(const std::vector<double>& ew_g, const std::vector<double>& ns_g, double dt,
                               const std::vector<double>& periods_s, double damping);

}  // namespace ground_motion
