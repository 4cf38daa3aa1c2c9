#include "ground_motion/fourier.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "ground_motion/real_transform.h"
#include "ground_motion/transform_workspace.h"

namespace ground_motion {
namespace {

constexpr double MEAN_PERIOD_LOW_HZ = 0.25;
constexpr double MEAN_PERIOD_HIGH_HZ = 20.0;
// b·|log10(f/fc)| beyond which the Konno–Ohmachi window is below (1/6π)^4 ≈ 8e-6 and is not summed.
constexpr double WINDOW_REACH = 6.0 * std::numbers::pi;

std::size_t next_power_of_two(std::size_t n) {
    std::size_t size = 2;
    while (size < n) size *= 2;
    return size;
}

}  // namespace

FourierSpectrum fourier_amplitude_spectrum(const std::vector<double>& values, double dt) {
    FourierSpectrum spectrum;
    if (values.size() < 2 || !(dt > 0.0)) return spectrum;
    const std::size_t size = next_power_of_two(values.size());
    TransformWorkspace work(size);
    double* const padded = work.samples();
    std::fill(std::copy(values.begin(), values.end(), padded), padded + size, 0.0);

    // A real transform of `size` samples runs as a complex one of half the length; it writes every bin.
    const std::size_t half = size / 2;
    const std::complex<double>* const bins = work.bins();
    RealTransform::of_size(size)->forward(padded, work.bins());

    const double df = 1.0 / (static_cast<double>(size) * dt);
    spectrum.frequencies_hz.reserve(half);
    spectrum.amplitudes.reserve(half);
    for (std::size_t k = 1; k < half; ++k) {
        spectrum.frequencies_hz.push_back(static_cast<double>(k) * df);
        // The modulus as √(re² + im²): std::abs of a complex number calls hypot, whose care against overflow
        // costs about as much as the transform, and these amplitudes come nowhere near overflow.
        const double re = bins[k].real();
        const double im = bins[k].imag();
        spectrum.amplitudes.push_back(std::sqrt(re * re + im * im) * dt);
    }
    // The Nyquist bin is packed into the imaginary part of bin 0.
    spectrum.frequencies_hz.push_back(static_cast<double>(half) * df);
    spectrum.amplitudes.push_back(std::abs(bins[0].imag()) * dt);
    return spectrum;
}

namespace {

// Konno–Ohmachi smoothing of every array of `amplitudes` (each as long as `f`) at `centres_hz`.
//
// A window weight needs sin(x) with x = b·(log10 f − log10 fc), and a sine per bin and centre is most of
// the work. By the angle-sum rule sin(x) = sin(b·log10 f)·cos(b·log10 fc) − cos(b·log10 f)·sin(b·log10 fc),
// so the sine and cosine of each bin are taken once for all centres and each weight costs two products.
// The rule leaves an absolute error of a few 1e-14 in sin(x), which sin(x)/x magnifies where x is small:
// within DIRECT_SINE_REACH of the centre the sine is taken directly, so that every weight stays within
// about 1e-13 of its exact value (the window's peak being 1).
constexpr double DIRECT_SINE_REACH = 1.0;

std::vector<std::vector<double>> smooth_on_axis(const std::vector<double>& f,
                                                const std::vector<const std::vector<double>*>& amplitudes,
                                                const std::vector<double>& centres_hz, double b) {
    const std::size_t arrays = amplitudes.size();
    std::vector<std::vector<double>> smoothed(arrays, std::vector<double>(centres_hz.size(), 0.0));
    const double ratio = std::pow(10.0, WINDOW_REACH / b);
    // The bins that some window reaches: the logarithms, sines and cosines are taken for those only.
    double lowest_centre = 0.0;
    double highest_centre = 0.0;
    for (const double centre : centres_hz) {
        if (!(centre > 0.0)) continue;
        lowest_centre = lowest_centre > 0.0 ? std::min(lowest_centre, centre) : centre;
        highest_centre = std::max(highest_centre, centre);
    }
    if (!(lowest_centre > 0.0)) return smoothed;
    const auto reached_first =
        static_cast<std::size_t>(std::lower_bound(f.begin(), f.end(), lowest_centre / ratio) - f.begin());
    const auto reached_last =
        static_cast<std::size_t>(std::upper_bound(f.begin(), f.end(), highest_centre * ratio) - f.begin());
    // One table of the reached bins' log10 f, sin(b·log10 f) and cos(b·log10 f); entry i is that of bin
    // reached_first + i.
    const std::size_t reached = reached_last - reached_first;
    const auto table = std::make_unique_for_overwrite<double[]>(3 * reached);
    double* const log_f = table.get();
    double* const sin_f = log_f + reached;
    double* const cos_f = sin_f + reached;
    for (std::size_t i = 0; i < reached; ++i) {
        const double frequency = f[reached_first + i];
        log_f[i] = frequency > 0.0 ? std::log10(frequency) : 0.0;
        sin_f[i] = std::sin(b * log_f[i]);
        cos_f[i] = std::cos(b * log_f[i]);
    }

    std::vector<double> weighted(arrays);
    for (std::size_t j = 0; j < centres_hz.size(); ++j) {
        const double centre = centres_hz[j];
        if (!(centre > 0.0)) continue;
        const auto first =
            static_cast<std::size_t>(std::lower_bound(f.begin(), f.end(), centre / ratio) - f.begin());
        const auto last =
            static_cast<std::size_t>(std::upper_bound(f.begin(), f.end(), centre * ratio) - f.begin());
        const double log_centre = std::log10(centre);
        const double sin_centre = std::sin(b * log_centre);
        const double cos_centre = std::cos(b * log_centre);
        std::fill(weighted.begin(), weighted.end(), 0.0);
        double weights = 0.0;
        for (std::size_t k = first; k < last; ++k) {
            const std::size_t i = k - reached_first;
            const double x = b * (log_f[i] - log_centre);
            double w = 1.0;
            if (x != 0.0) {
                const double sine = std::abs(x) < DIRECT_SINE_REACH
                                        ? std::sin(x)
                                        : sin_f[i] * cos_centre - cos_f[i] * sin_centre;
                const double s = sine / x;
                w = (s * s) * (s * s);
            }
            for (std::size_t a = 0; a < arrays; ++a) weighted[a] += w * (*amplitudes[a])[k];
            weights += w;
        }
        if (weights > 0.0) {
            for (std::size_t a = 0; a < arrays; ++a) smoothed[a][j] = weighted[a] / weights;
        }
    }
    return smoothed;
}

}  // namespace

std::vector<double> konno_ohmachi_smooth(const FourierSpectrum& spectrum,
                                         const std::vector<double>& centres_hz, double b) {
    return std::move(smooth_on_axis(spectrum.frequencies_hz, {&spectrum.amplitudes}, centres_hz, b).front());
}

std::vector<std::vector<double>> konno_ohmachi_smooth_together(const std::vector<FourierSpectrum>& spectra,
                                                               const std::vector<double>& centres_hz,
                                                               double b) {
    if (spectra.empty()) return {};
    std::vector<const std::vector<double>*> amplitudes;
    for (const FourierSpectrum& spectrum : spectra) {
        if (spectrum.frequencies_hz != spectra.front().frequencies_hz) {
            throw std::invalid_argument("spectra smoothed together must share their frequencies");
        }
        amplitudes.push_back(&spectrum.amplitudes);
    }
    return smooth_on_axis(spectra.front().frequencies_hz, amplitudes, centres_hz, b);
}

std::vector<double> log_spaced(double first_hz, double last_hz, std::size_t count) {
    std::vector<double> values;
    if (count == 0 || !(first_hz > 0.0) || !(last_hz > 0.0)) return values;
    if (count == 1) return {first_hz};
    const double low = std::log10(first_hz);
    const double step = (std::log10(last_hz) - low) / static_cast<double>(count - 1);
    for (std::size_t k = 0; k < count; ++k)
        values.push_back(std::pow(10.0, low + step * static_cast<double>(k)));
    values.back() = last_hz;
    return values;
}

double mean_period(const FourierSpectrum& spectrum) {
    double weighted = 0.0;
    double total = 0.0;
    for (std::size_t k = 0; k < spectrum.frequencies_hz.size(); ++k) {
        const double f = spectrum.frequencies_hz[k];
        if (f < MEAN_PERIOD_LOW_HZ || f > MEAN_PERIOD_HIGH_HZ) continue;
        const double power = spectrum.amplitudes[k] * spectrum.amplitudes[k];
        weighted += power / f;
        total += power;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

}  // namespace ground_motion
