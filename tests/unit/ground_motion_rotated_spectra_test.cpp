/*
 * Checks the peaks of a pair of perpendicular components projected onto directions one degree
 * apart, and the median, largest and smallest of those peaks, for raw records and for response
 * spectra. Synthetic records from a fixed formula are compared with three references: a direct
 * projection at every angle, the same pair turned by a known angle, and the spectrum of a single
 * component. The period list is shared by the spectral tests, and its first entry ties the spectra
 * back to the peaks of the raw records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "ground_motion/response_spectrum.h"
#include "ground_motion/rotated_spectra.h"

namespace ground_motion {
namespace {

constexpr double PI = std::numbers::pi;
constexpr double DT = 0.01;

// f1 and f2 multiply t directly, so they are angular frequencies in rad/s: 9.0 is about 1.4 Hz.
std::vector<double> shaking(std::size_t n, double f1, double f2, double phase) {
    std::vector<double> a(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = DT * static_cast<double>(i);
        a[i] = std::exp(-0.3 * t) * (0.2 * std::sin(f1 * t + phase) + 0.07 * std::cos(f2 * t)) +
               (i % 23 == 0 ? 0.02 : 0.0);
    }
    return a;
}

// Zero must stay first, since the last test reads index 0 as the rigid period. The tail is
// deliberately out of ascending order, so results must follow the order of the input.
const std::vector<double> PERIODS = {0.0, 0.05, 0.2, 0.5, 1.0, 2.0, 4.0, 0.3, 0.7, 1.5};

struct Pair {
    std::vector<double> ew;
    std::vector<double> ns;
};

// The turned pair projected at θ equals the original projected at θ + degrees. Turned by 30°,
// angle 160 reads the original at 190, which is angle 10 with its sign flipped, and absolute peaks
// ignore the sign.
Pair rotated(const Pair& pair, double degrees) {
    const double c = std::cos(degrees * PI / 180.0);
    const double s = std::sin(degrees * PI / 180.0);
    Pair out{pair.ew, pair.ns};
    for (std::size_t i = 0; i < pair.ew.size(); ++i) {
        out.ew[i] = c * pair.ew[i] + s * pair.ns[i];
        out.ns[i] = -s * pair.ew[i] + c * pair.ns[i];
    }
    return out;
}

TEST(RotatedPeaks, MedianLargestAndSmallestOfTheAngles) {
    const Pair pair{shaking(700, 9.0, 31.0, 0.0), shaking(700, 5.0, 17.0, 1.1)};
    std::vector<double> expected(ROTATION_ANGLES, 0.0);
    for (std::size_t k = 0; k < ROTATION_ANGLES; ++k) {
        const double theta = static_cast<double>(k) * PI / 180.0;
        for (std::size_t i = 0; i < pair.ew.size(); ++i)
            expected[k] =
                std::max(expected[k], std::abs(pair.ew[i] * std::cos(theta) + pair.ns[i] * std::sin(theta)));
    }
    const std::vector<double> peaks = peaks_per_angle(pair.ew, pair.ns);
    ASSERT_EQ(peaks.size(), ROTATION_ANGLES);
    for (std::size_t k = 0; k < ROTATION_ANGLES; ++k) EXPECT_NEAR(peaks[k], expected[k], 1e-15) << k;

    std::vector<double> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    const RotatedPeaks summary = rotated_peaks(pair.ew, pair.ns);
    // With 180 angles the median is the mean of the two middle values, at sorted positions 89 and
    // 90.
    EXPECT_NEAR(summary.rotd50, 0.5 * (sorted[89] + sorted[90]), 1e-15);
    EXPECT_NEAR(summary.rotd100, sorted.back(), 1e-15);
    EXPECT_NEAR(summary.rotd00, sorted.front(), 1e-15);
    // The reported angle doubles as an index because entry k belongs to k degrees.
    EXPECT_NEAR(peaks[static_cast<std::size_t>(summary.rotd100_angle_deg)], sorted.back(), 1e-15);
}

// The measures do not depend on how the sensor was turned: exactly for a whole number of degrees (the
// angles map onto each other), within what the 1° step allows otherwise.
TEST(RotatedSpectra, RecordTurnedByAKnownAngleKeepsItsMeasures) {
    const Pair pair{shaking(1500, 9.0, 31.0, 0.0), shaking(1500, 5.0, 17.0, 1.1)};
    const RotatedSpectra original = rotated_spectra(pair.ew, pair.ns, DT, PERIODS, 0.05);
    for (const double degrees : {30.0, 37.4, 123.6}) {
        SCOPED_TRACE(degrees);
        const Pair turned = rotated(pair, degrees);
        const RotatedSpectra spectra = rotated_spectra(turned.ew, turned.ns, DT, PERIODS, 0.05);
        const bool whole = degrees == std::round(degrees);
        const double tolerance = whole ? 1e-9 : 2e-3;
        for (std::size_t j = 0; j < PERIODS.size(); ++j) {
            SCOPED_TRACE(PERIODS[j]);
            EXPECT_NEAR(spectra.rotd100_g[j], original.rotd100_g[j], tolerance * original.rotd100_g[j]);
            // The median gets five times the tolerance: a peak changes slowly with angle around
            // its largest direction but faster elsewhere.
            EXPECT_NEAR(spectra.rotd50_g[j], original.rotd50_g[j], 5 * tolerance * original.rotd50_g[j]);
            EXPECT_LE(spectra.rotd00_g[j], spectra.rotd50_g[j]);
            EXPECT_LE(spectra.rotd50_g[j], spectra.rotd100_g[j]);
        }
    }
}

TEST(RotatedSpectra, SpecialPairsAgainstTheComponentSpectrum) {
    const std::vector<double> a = shaking(1200, 7.0, 23.0, 0.4);
    const std::vector<double> zero(a.size(), 0.0);
    const std::vector<double> spectrum = response_spectrum(a, DT, PERIODS, 0.05);

    // Two identical components: the largest direction is 45°, √2 times the component.
    const RotatedSpectra same = rotated_spectra(a, a, DT, PERIODS, 0.05);
    // A purely EW record: the largest at 0° is the EW spectrum itself, nothing at 90°.
    const RotatedSpectra ew_only = rotated_spectra(a, zero, DT, PERIODS, 0.05);
    for (std::size_t j = 0; j < PERIODS.size(); ++j) {
        SCOPED_TRACE(PERIODS[j]);
        EXPECT_NEAR(same.rotd100_g[j], std::sqrt(2.0) * spectrum[j], 1e-12 * spectrum[j]);
        EXPECT_EQ(same.rotd100_angle_deg[j], 45);
        EXPECT_EQ(ew_only.rotd100_g[j], spectrum[j]);
        EXPECT_EQ(ew_only.rotd100_angle_deg[j], 0);
        // Exact zero is demanded, although std::cos of 90° in doubles leaves about 6e-17.
        EXPECT_EQ(ew_only.rotd00_g[j], 0.0);
    }
    // The rotated peaks of the records themselves at a rigid period.
    const RotatedPeaks pga = rotated_peaks(a, a);
    EXPECT_EQ(same.rotd50_g[0], pga.rotd50);

    // Empty components give a zero for each period rather than an error, while a zero time step
    // throws.
    const RotatedSpectra empty = rotated_spectra({}, {}, DT, {0.0, 1.0}, 0.05);
    EXPECT_EQ(empty.rotd100_g, (std::vector<double>{0.0, 0.0}));
    EXPECT_THROW(rotated_spectra(a, a, 0.0, PERIODS, 0.05), std::invalid_argument);
}

}  // namespace
}  // namespace ground_motion
