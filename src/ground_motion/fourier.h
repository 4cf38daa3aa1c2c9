#pragma once

#include <vector>

namespace ground_motion {

// Konno–Ohmachi bandwidth coefficient used throughout the viewer.
inline constexpr double KONNO_OHMACHI_B = 40.0;

// Amplitude spectrum at frequencies df, 2·df, … up to the Nyquist frequency (the zero frequency is left
// out: it has no place on a logarithmic axis).
struct FourierSpectrum {
    std::vector<double> frequencies_hz;
    std::vector<double> amplitudes;
};

// |FFT| × dt of the samples, zero-padded to the next power of two (at least 2 samples). Amplitudes are
// in the record's unit times seconds. Fewer than 2 samples or dt ≤ 0 give an empty spectrum.
FourierSpectrum fourier_amplitude_spectrum(const std::vector<double>& values, double dt);

// Konno–Ohmachi smoothing of `spectrum` evaluated at `centres_hz`:
// W(f, fc) = [sin(b·log10(f/fc)) / (b·log10(f/fc))]^4, normalised over the spectrum's frequencies.
// Bins beyond where the window falls under about 1e-5 of its peak are skipped.
std::vector<double> konno_ohmachi_smooth(const FourierSpectrum& spectrum,
                                         const std::vector<double>& centres_hz, double b = KONNO_OHMACHI_B);

// The same smoothing of several spectra on one frequency axis (the components of one record), each
// window computed once for all of them; element i of the result is konno_ohmachi_smooth(spectra[i], …)
// to the last bit. Throws std::invalid_argument when the spectra's frequencies differ.
std::vector<std::vector<double>> konno_ohmachi_smooth_together(const std::vector<FourierSpectrum>& spectra,
                                                               const std::vector<double>& centres_hz,
                                                               double b = KONNO_OHMACHI_B);

// `count` frequencies spaced evenly in logarithm from `first_hz` to `last_hz`, both included.
std::vector<double> log_spaced(double first_hz, double last_hz, std::size_t count);

// Mean period (s) after Rathje et al. (1998): Σ C²/f / Σ C² over the amplitudes C between 0.25 and 20 Hz;
// 0 when no amplitude falls in that band.
double mean_period(const FourierSpectrum& spectrum);

}  // namespace ground_motion
