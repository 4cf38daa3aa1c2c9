#pragma once

#include <cstddef>
#include <vector>

// The horizontal-to-vertical spectral ratio (H/V) of one earthquake record, with the Fourier chart's
// definitions: each component's amplitude spectrum |FFT| × dt (zero-padded to a power of two),
// Konno–Ohmachi smoothed (b = 40) at fixed log-spaced frequencies, H = √(EW × NS), H/V = H / UD.
namespace ground_motion {

// The frequencies every record's H/V is evaluated at: HV_FREQUENCY_COUNT values spaced evenly in logarithm
// from HV_LOWEST_HZ to HV_HIGHEST_HZ, both included.
inline constexpr double HV_LOWEST_HZ = 0.2;
inline constexpr double HV_HIGHEST_HZ = 20.0;
inline constexpr std::size_t HV_FREQUENCY_COUNT = 100;
// Frequencies above this fraction of the record's Nyquist frequency are left out: the anti-alias filter
// of the recorder shapes the spectrum there.
inline constexpr double HV_NYQUIST_FRACTION = 0.8;

// The whole frequency grid.
const std::vector<double>& hv_grid_hz();

// The frequencies of the grid kept for a record sampled every `dt_s` seconds: those at most
// HV_NYQUIST_FRACTION × 1/(2·dt_s). Always the first values of hv_grid_hz(). Throws viewer::Error unless
// dt_s is positive and finite.
std::vector<double> hv_frequencies_hz(double dt_s);

// The smoothed Fourier amplitudes (the record's unit × s) of a record's three components at the kept
// frequencies: what a record contributes to its station's H/V, kept per record so that curves across
// many events need no record read again.
struct SmoothedComponents {
    std::vector<double> frequencies_hz;
    std::vector<double> ew;
    std::vector<double> ns;
    std::vector<double> ud;
};

// The components' samples at interval dt_s. Throws viewer::Error unless dt_s is positive and finite and
// the three components have as many samples. A record of fewer than 2 samples has no spectrum: its
// amplitudes are all 0.
SmoothedComponents smoothed_components(const std::vector<double>& ew, const std::vector<double>& ns,
                                       const std::vector<double>& ud, double dt_s);

// A record's H/V at its kept frequencies. A ratio is NaN (absent) where it or one of the three amplitudes
// is not a finite number above zero: a vertical of zero has no ratio, and a horizontal of zero has none
// that a logarithmic axis or a mean of logarithms could use.
struct HvCurve {
    std::vector<double> frequencies_hz;
    std::vector<double> ratios;
};

// Throws viewer::Error when the four arrays are not equally long.
HvCurve hv_curve(const SmoothedComponents& components);

// The record's fundamental frequency f0: the frequency of its largest H/V (the lowest such frequency on a
// tie); NaN when the curve has no ratio.
double hv_peak_frequency_hz(const HvCurve& curve);

}  // namespace ground_motion
