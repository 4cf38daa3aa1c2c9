#include "ground_motion/rotated_spectra.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <thread>

#include "ground_motion/oscillator_step.h"
#include "ground_motion/parallel_tasks.h"

namespace ground_motion {
namespace {

// Angles rotated side by side over one pass of the series: enough independent peaks to keep the
// processor's vector units busy, few enough to stay in registers. 180 is a multiple of it.
constexpr std::size_t ANGLE_GROUP = 12;
static_assert(ROTATION_ANGLES % ANGLE_GROUP == 0);

struct AngleTable {
    std::array<double, ROTATION_ANGLES> cosine{};
    std::array<double, ROTATION_ANGLES> sine{};
    AngleTable() {
        for (std::size_t k = 0; k < ROTATION_ANGLES; ++k) {
            const double theta = static_cast<double>(k) * std::numbers::pi / 180.0;
            cosine[k] = std::cos(theta);
            sine[k] = std::sin(theta);
        }
        // Exact at the axes, so that θ = 0° is the EW series itself and 90° the NS series.
        cosine[0] = 1.0;
        sine[0] = 0.0;
        cosine[90] = 0.0;
        sine[90] = 1.0;
    }
};

const AngleTable& angle_table() {
    static const AngleTable table;
    return table;
}

// Peaks over time of |x cos θ + y sin θ| for every angle, x and y contiguous.
STEPPING_CLONES void angle_peaks(const double* x, const double* y, std::size_t n,
                                 std::array<double, ROTATION_ANGLES>& peaks) {
    const AngleTable& table = angle_table();
    for (std::size_t first = 0; first < ROTATION_ANGLES; first += ANGLE_GROUP) {
        std::array<double, ANGLE_GROUP> c{}, s{}, peak{};
        for (std::size_t l = 0; l < ANGLE_GROUP; ++l) {
            c[l] = table.cosine[first + l];
            s[l] = table.sine[first + l];
        }
        for (std::size_t i = 0; i < n; ++i) {
            const double xi = x[i];
            const double yi = y[i];
#pragma GCC unroll 1
            for (std::size_t l = 0; l < ANGLE_GROUP; ++l) {
                const double value = std::abs(xi * c[l] + yi * s[l]);
                peak[l] = peak[l] < value ? value : peak[l];
            }
        }
        std::copy(peak.begin(), peak.end(), peaks.begin() + static_cast<std::ptrdiff_t>(first));
    }
}

// The peaks of angle_peaks, read from the samples that can hold one. A sample's rotated value never
// exceeds its distance r from the origin, and every angle's peak is at least L, the smallest over the
// angles of the peaks among a few of the farthest samples: samples closer than L hold no peak and are
// skipped. The peaks are those of every sample, bit for bit (a small margin covers rounding); when the
// motion runs along one line, L is near zero and nearly every sample is read.
void pruned_angle_peaks(const double* x, const double* y, std::size_t n,
                        std::array<double, ROTATION_ANGLES>& peaks, std::vector<double>& scratch) {
    constexpr std::size_t FARTHEST = 48;
    constexpr double ROUNDING_MARGIN = 1.0 - 1e-9;
    if (n <= 4 * FARTHEST) {
        angle_peaks(x, y, n, peaks);
        return;
    }
    scratch.resize(3 * n);
    double* radius2 = scratch.data();
    for (std::size_t i = 0; i < n; ++i) radius2[i] = x[i] * x[i] + y[i] * y[i];
    double* chosen_x = scratch.data() + n;
    double* chosen_y = scratch.data() + 2 * n;
    std::copy(radius2, radius2 + n, chosen_x);
    std::nth_element(chosen_x, chosen_x + (FARTHEST - 1), chosen_x + n, std::greater<>());
    const double far = chosen_x[FARTHEST - 1];
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (radius2[i] >= far) {
            chosen_x[count] = x[i];
            chosen_y[count] = y[i];
            ++count;
        }
    }
    angle_peaks(chosen_x, chosen_y, count, peaks);
    const double least = *std::min_element(peaks.begin(), peaks.end()) * ROUNDING_MARGIN;
    const double least2 = least * least;
    count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (radius2[i] >= least2) {
            chosen_x[count] = x[i];
            chosen_y[count] = y[i];
            ++count;
        }
    }
    angle_peaks(chosen_x, chosen_y, count, peaks);
}

RotatedPeaks summarise(const std::array<double, ROTATION_ANGLES>& peaks) {
    RotatedPeaks result;
    const auto largest = std::max_element(peaks.begin(), peaks.end());
    result.rotd100 = *largest;
    result.rotd100_angle_deg = static_cast<int>(largest - peaks.begin());
    std::array<double, ROTATION_ANGLES> sorted = peaks;
    constexpr std::size_t MIDDLE = ROTATION_ANGLES / 2;
    std::nth_element(sorted.begin(), sorted.begin() + MIDDLE, sorted.end());
    const double upper = sorted[MIDDLE];
    const double lower = *std::max_element(sorted.begin(), sorted.begin() + MIDDLE);
    result.rotd50 = 0.5 * (lower + upper);
    result.rotd00 = *std::min_element(peaks.begin(), peaks.end());
    return result;
}

// Eight oscillators of different periods, each driven by both horizontal records; the displacements of
// every step are kept, lane by lane, for the rotation. Each oscillator goes through exactly the
// operations of response_spectrum's, so the angles 0° and 90° give its values bit for bit.
struct PairBank : detail::StepLanes<8> {
    static constexpr std::size_t LANES = 8;

    void set(std::size_t lane, double period_s, double damping, double dt) {
        set_lane(lane, 2.0 * std::numbers::pi / period_s, damping, dt);
    }

    // displacement[i·LANES + l] of lane l at sample i, from rest.
    STEPPING_CLONES void displacements(const double* ground, std::size_t n, double* displacement) const {
        std::array<double, LANES> u{}, v{};
        std::fill(displacement, displacement + LANES, 0.0);
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const double p0 = -ground[i];
            const double p1 = -ground[i + 1];
#pragma GCC unroll 1
            for (std::size_t l = 0; l < LANES; ++l) {
                const double u1 = a11[l] * u[l] + a12[l] * v[l] + b11[l] * p0 + b12[l] * p1;
                const double v1 = a21[l] * u[l] + a22[l] * v[l] + b21[l] * p0 + b22[l] * p1;
                u[l] = u1;
                v[l] = v1;
                displacement[(i + 1) * LANES + l] = u1;
            }
        }
    }
};

}  // namespace

std::vector<double> peaks_per_angle(std::span<const double> x, std::span<const double> y) {
    std::array<double, ROTATION_ANGLES> peaks{};
    std::vector<double> scratch;
    pruned_angle_peaks(x.data(), y.data(), std::min(x.size(), y.size()), peaks, scratch);
    return {peaks.begin(), peaks.end()};
}

RotatedPeaks rotated_peaks(std::span<const double> x, std::span<const double> y) {
    std::array<double, ROTATION_ANGLES> peaks{};
    std::vector<double> scratch;
    pruned_angle_peaks(x.data(), y.data(), std::min(x.size(), y.size()), peaks, scratch);
    return summarise(peaks);
}

RotatedSpectra rotated_spectra(const std::vector<double>& ew_g, const std::vector<double>& ns_g, double dt,
                               const std::vector<double>& periods_s, double damping) {
    if (!(dt > 0.0)) throw std::invalid_argument("the sampling interval must be positive");
    if (!(damping >= 0.0 && damping < 1.0)) throw std::invalid_argument("damping must be in [0, 1)");
    const std::size_t count = periods_s.size();
    RotatedSpectra spectra{std::vector<double>(count), std::vector<double>(count), std::vector<double>(count),
                           std::vector<int>(count)};
    const auto store = [&](std::size_t j, const RotatedPeaks& peaks, double scale) {
        spectra.rotd50_g[j] = scale * peaks.rotd50;
        spectra.rotd100_g[j] = scale * peaks.rotd100;
        spectra.rotd00_g[j] = scale * peaks.rotd00;
        spectra.rotd100_angle_deg[j] = peaks.rotd100_angle_deg;
    };
    const std::size_t n = std::min(ew_g.size(), ns_g.size());
    std::vector<std::size_t> oscillators;
    for (std::size_t j = 0; j < count; ++j) {
        if (periods_s[j] > 0.0) {
            oscillators.push_back(j);
        } else {
            store(j, rotated_peaks(std::span(ew_g.data(), n), std::span(ns_g.data(), n)), 1.0);
        }
    }
    if (n == 0) return spectra;

    // Each task takes every groups-th bank, so that its buffers (two displacement histories per lane)
    // are made once, not once per bank; they are written before they are read.
    const std::size_t banks = (oscillators.size() + PairBank::LANES - 1) / PairBank::LANES;
    const std::size_t groups =
        std::min<std::size_t>(banks, std::max(1U, std::thread::hardware_concurrency()));
    share_tasks(groups, [&](std::size_t group) {
        const auto ew_u = std::make_unique_for_overwrite<double[]>(n * PairBank::LANES);
        const auto ns_u = std::make_unique_for_overwrite<double[]>(n * PairBank::LANES);
        const auto x = std::make_unique_for_overwrite<double[]>(n);
        const auto y = std::make_unique_for_overwrite<double[]>(n);
        std::vector<double> scratch;
        std::array<double, ROTATION_ANGLES> peaks{};
        for (std::size_t bank_index = group; bank_index < banks; bank_index += groups) {
            const std::size_t first = bank_index * PairBank::LANES;
            const std::size_t lanes = std::min(PairBank::LANES, oscillators.size() - first);
            PairBank bank;
            for (std::size_t l = 0; l < lanes; ++l)
                bank.set(l, periods_s[oscillators[first + l]], damping, dt);
            bank.displacements(ew_g.data(), n, ew_u.get());
            bank.displacements(ns_g.data(), n, ns_u.get());
            for (std::size_t l = 0; l < lanes; ++l) {
                // One lane's two displacement histories side by side, so the rotation reads them in order.
                for (std::size_t i = 0; i < n; ++i) {
                    x[i] = ew_u[i * PairBank::LANES + l];
                    y[i] = ns_u[i * PairBank::LANES + l];
                }
                pruned_angle_peaks(x.get(), y.get(), n, peaks, scratch);
                const std::size_t j = oscillators[first + l];
                const double omega = 2.0 * std::numbers::pi / periods_s[j];
                store(j, summarise(peaks), omega * omega);
            }
        }
    });
    return spectra;
}

}  // namespace ground_motion
