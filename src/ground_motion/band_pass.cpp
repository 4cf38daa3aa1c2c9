#include "ground_motion/band_pass.h"

#include <kissfft/kissfft.hh>

#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <stdexcept>

#include "common/number_format.h"

namespace ground_motion {
namespace {

constexpr int ORDERS[] = {2, 4};

std::size_t padded_size(std::size_t samples) {
    std::size_t size = 2;
    while (size < 2 * samples) size *= 2;
    return size;
}

// Mean removed, tapered, in the real (imaginary) parts of `buffer` when `imaginary` is false (true).
void load(const std::vector<double>& record, const std::vector<double>& window,
          std::vector<std::complex<double>>& buffer, bool imaginary) {
    double mean = 0.0;
    for (const double a : record) mean += a;
    mean /= static_cast<double>(record.size());
    for (std::size_t i = 0; i < record.size(); ++i) {
        const double value = (record[i] - mean) * window[i];
        if (imaginary) {
            buffer[i].imag(value);
        } else {
            buffer[i].real(value);
        }
    }
}

}  // namespace

std::string band_pass_problem(const BandPass& filter, double dt) {
    if (filter.order != ORDERS[0] && filter.order != ORDERS[1]) return "The filter order must be 2 or 4.";
    if (!(dt > 0.0)) return "The record has no sampling interval.";
    const double nyquist = 0.5 / dt;
    const double highest = HIGHEST_CORNER_OF_NYQUIST * nyquist;
    if (!(filter.low_hz > 0.0)) return "The low corner must be above 0 Hz.";
    if (!(filter.high_hz > filter.low_hz)) return "The low corner must be below the high corner.";
    if (!(filter.high_hz <= highest)) {
        return "The high corner must be at most 0.9 × Nyquist (" + viewer::format_general(highest) +
               " Hz for this station).";
    }
    return {};
}

double band_pass_gain(const BandPass& filter, double frequency_hz) {
    if (!(frequency_hz > 0.0)) return 0.0;
    // x^(2n) as (x²)^n by multiplication: the order is a small whole number.
    const auto power = [order = filter.order](double x) {
        const double square = x * x;
        double result = 1.0;
        for (int k = 0; k < order; ++k) result *= square;
        return result;
    };
    return 1.0 / (1.0 + power(filter.low_hz / frequency_hz)) / (1.0 + power(frequency_hz / filter.high_hz));
}

std::vector<double> tukey_window(std::size_t size) {
    std::vector<double> window(size, 1.0);
    if (size < 2) return window;
    const double alpha = 2.0 * TUKEY_TAPER_FRACTION;
    const double span = alpha * static_cast<double>(size - 1);
    const auto width = static_cast<std::size_t>(std::floor(span / 2.0));
    for (std::size_t i = 0; i <= width && i < size; ++i) {
        const double w = 0.5 * (1.0 + std::cos(std::numbers::pi * (-1.0 + 2.0 * static_cast<double>(i) / span)));
        window[i] = w;
        window[size - 1 - i] = w;
    }
    return window;
}

std::vector<std::vector<double>> band_pass(std::span<const std::vector<double>> records, double dt,
                                           const BandPass& filter) {
    if (const std::string problem = band_pass_problem(filter, dt); !problem.empty())
        throw std::invalid_argument(problem);
    std::vector<std::vector<double>> filtered(records.size());
    // One transform plan serves every record of the same padded size (making one costs as much as a
    // transform), and the inverse too: ifft(X) = conj(fft(conj(X))) / size.
    std::optional<kissfft<double>> plan;
    std::size_t plan_size = 0;
    for (std::size_t r = 0; r < records.size();) {
        const std::size_t samples = records[r].size();
        const bool pair = r + 1 < records.size() && records[r + 1].size() == samples;
        if (samples == 0) {
            ++r;
            continue;
        }
        const std::size_t size = padded_size(samples);
        const std::vector<double> window = tukey_window(samples);
        std::vector<std::complex<double>> buffer(size);
        load(records[r], window, buffer, false);
        if (pair) load(records[r + 1], window, buffer, true);

        std::vector<std::complex<double>> spectrum(size);
        if (plan_size != size) {
            plan.emplace(size, /*inverse=*/false);
            plan_size = size;
        }
        plan->transform(buffer.data(), spectrum.data());
        const double df = 1.0 / (static_cast<double>(size) * dt);
        // The gain is even in frequency: bin k and bin size − k share it.
        for (std::size_t k = 0; k <= size / 2; ++k) {
            const double gain = band_pass_gain(filter, static_cast<double>(k) * df);
            spectrum[k] *= gain;
            if (k != 0 && k != size / 2) spectrum[size - k] *= gain;
        }
        for (auto& bin : spectrum) bin = std::conj(bin);
        plan->transform(spectrum.data(), buffer.data());

        const double scale = 1.0 / static_cast<double>(size);
        filtered[r].resize(samples);
        for (std::size_t i = 0; i < samples; ++i) filtered[r][i] = buffer[i].real() * scale;
        if (pair) {
            // The conjugate of the result: its imaginary part changes sign.
            filtered[r + 1].resize(samples);
            for (std::size_t i = 0; i < samples; ++i) filtered[r + 1][i] = -buffer[i].imag() * scale;
        }
        r += pair ? 2 : 1;
    }
    return filtered;
}

}  // namespace ground_motion
