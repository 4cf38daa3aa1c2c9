#pragma once

#include <span>
#include <string>
#include <vector>

namespace ground_motion {

// Zero-phase band-pass of a record, done in the frequency domain so that anyone can reproduce it:
//   1. remove the mean;
//   2. multiply by a Tukey window whose tapered part is 5 % of the record at each end (α = 0.1, the
//      window of scipy.signal.windows.tukey);
//   3. pad with zeros to the next power of two at least twice the record's length and take the FFT;
//   4. multiply each frequency f by 1/(1 + (f_low/f)^(2n)) · 1/(1 + (f/f_high)^(2n)), the gain of a
//      forward and a backward pass of an order-n Butterworth filter (0 at f = 0);
//   5. take the inverse FFT and keep the record's length.
struct BandPass {
    double low_hz = 0.1;
    double high_hz = 25.0;
    int order = 4;
    bool operator==(const BandPass&) const = default;
};

inline constexpr double TUKEY_TAPER_FRACTION = 0.05;  // of the record, at each end
inline constexpr double HIGHEST_CORNER_OF_NYQUIST = 0.9;

// The message that says why `filter` cannot be applied to a record sampled every `dt` s, or an empty text
// when it can: 0 < low < high ≤ 0.9 × Nyquist, order 2 or 4.
std::string band_pass_problem(const BandPass& filter, double dt);

// The gain of step 4 at `frequency_hz`.
double band_pass_gain(const BandPass& filter, double frequency_hz);

// The Tukey window of step 2 for `size` samples.
std::vector<double> tukey_window(std::size_t size);

// The records, each filtered as above (records of any lengths, empty ones staying empty); throws
// std::invalid_argument with band_pass_problem's message when the filter does not suit `dt`. The records
// are filtered on all cores, with real transforms of half the padded length.
std::vector<std::vector<double>> band_pass(std::span<const std::vector<double>> records, double dt,
                                           const BandPass& filter);

}  // namespace ground_motion
