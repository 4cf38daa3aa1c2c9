#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "common/error.h"
#include "ground_motion/fourier.h"
#include "ground_motion/hv_ratio.h"
#include "ground_motion/hv_statistics.h"
#include "ground_motion/real_transform.h"

namespace ground_motion {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The resonance of the synthetic site: a single-degree-of-freedom oscillator whose base moves with the
// vertical record; its absolute acceleration is the horizontal record. Transfer function with r = f/f_r:
// (1 + 2iζr) / (1 − r² + 2iζr).
constexpr double RESONANCE_HZ = 2.0;
constexpr double RESONANCE_DAMPING = 0.1;

std::complex<double> oscillator_gain(double f_hz) {
    const double r = f_hz / RESONANCE_HZ;
    const std::complex<double> damping(0.0, 2.0 * RESONANCE_DAMPING * r);
    return (1.0 + damping) / (1.0 - r * r + damping);
}

// A vertical record: seeded white noise under an onset–decay envelope that has died out well before
// the end, so that the oscillator's response to it fits in the record too.
std::vector<double> vertical_record(std::size_t samples, double dt, unsigned seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<double> record(samples);
    for (std::size_t k = 0; k < samples; ++k) {
        const double t = static_cast<double>(k) * dt;
        record[k] = (t / 10.0) * std::exp(1.0 - t / 10.0) * noise(random);
    }
    return record;
}

// The record passed through the oscillator, exactly: its DFT times the transfer function at each bin.
// `record` is a power of two long, as the Fourier spectrum then pads nothing.
std::vector<double> through_oscillator(const std::vector<double>& record, double dt) {
    const std::size_t n = record.size();
    const auto transform = RealTransform::of_size(n);
    std::vector<std::complex<double>> bins(n / 2);
    transform->forward(record.data(), bins.data());
    const double df = 1.0 / (static_cast<double>(n) * dt);
    for (std::size_t k = 1; k < n / 2; ++k) bins[k] *= oscillator_gain(static_cast<double>(k) * df);
    // bins[0] packs the zero frequency (gain 1) and the Nyquist frequency, which must stay real.
    bins[0].imag(bins[0].imag() * std::abs(oscillator_gain(static_cast<double>(n / 2) * df)));
    std::vector<double> filtered(n);
    transform->inverse(bins.data(), filtered.data(), n);
    return filtered;
}

std::vector<double> scaled(std::vector<double> values, double factor) {
    for (double& v : values) v *= factor;
    return values;
}

// The H/V of a record whose horizontals are its vertical through the oscillator follows the oscillator's
// gain as the smoothing sees it: at each frequency the Konno–Ohmachi average of |gain| weighted by the
// vertical's amplitudes. A vertical of flat amplitudes gives the expected curve below. Smoothing lowers
// the raw peak √(1 + 4ζ²)/(2ζ) ≈ 5.10 to about 4.72 at the grid's frequencies, because the window
// (b = 40, half weight at ±6 %) is about as wide as the resonance (half power at ±ζ = ±10 %). The noise's
// uneven amplitudes move the weighted average only a little (the curve stays within 4 % of the expected
// one, its peak within 1 %), as numerator and denominator share them.
TEST(HvRatio, RecoversAKnownResonanceAtItsFrequencyAndSmoothedGain) {
    constexpr double dt = 0.01;
    constexpr std::size_t samples = 16384;  // 163.84 s, a power of two
    const std::vector<double> ud = vertical_record(samples, dt, 7);
    const std::vector<double> horizontal = through_oscillator(ud, dt);
    // Unequal horizontals whose geometric mean is the oscillator's output.
    const HvCurve curve =
        hv_curve(smoothed_components(scaled(horizontal, 1.5), scaled(horizontal, 1.0 / 1.5), ud, dt));
    ASSERT_EQ(curve.frequencies_hz, hv_grid_hz());

    FourierSpectrum flat_vertical_gain;
    const double df = 1.0 / (static_cast<double>(samples) * dt);
    for (std::size_t k = 1; k <= samples / 2; ++k) {
        flat_vertical_gain.frequencies_hz.push_back(static_cast<double>(k) * df);
        flat_vertical_gain.amplitudes.push_back(std::abs(oscillator_gain(static_cast<double>(k) * df)));
    }
    const std::vector<double> expected = konno_ohmachi_smooth(flat_vertical_gain, curve.frequencies_hz);
    const double expected_peak = *std::max_element(expected.begin(), expected.end());
    EXPECT_LT(expected_peak, 0.95 * std::abs(oscillator_gain(RESONANCE_HZ)));

    const auto peak = std::max_element(curve.ratios.begin(), curve.ratios.end());
    const double step_at_resonance_hz =
        RESONANCE_HZ * (std::pow(HV_HIGHEST_HZ / HV_LOWEST_HZ, 1.0 / 99.0) - 1.0);
    EXPECT_NEAR(hv_peak_frequency_hz(curve), RESONANCE_HZ, step_at_resonance_hz);
    EXPECT_NEAR(*peak, expected_peak, 0.05 * expected_peak);
    for (std::size_t j = 0; j < curve.ratios.size(); ++j) {
        SCOPED_TRACE(curve.frequencies_hz[j]);
        EXPECT_NEAR(curve.ratios[j], expected[j], 0.05 * expected[j]);
    }
}

TEST(HvRatio, KeepsTheGridUpToEightTenthsOfTheNyquistFrequency) {
    struct Case {
        double dt_s;
        std::size_t kept;  // grid frequencies 0.2·100^(k/99) ≤ 0.8/(2·dt), by hand
        double highest_hz;
    };
    for (const Case c : {Case{0.005, 100, 20.0}, Case{0.01, 100, 20.0}, Case{0.025, 95, 15.8497},
                         Case{0.05, 80, 7.88841}, Case{0.1, 65, 3.92608}}) {
        SCOPED_TRACE(c.dt_s);
        const std::vector<double> kept = hv_frequencies_hz(c.dt_s);
        ASSERT_EQ(kept.size(), c.kept);
        EXPECT_NEAR(kept.back(), c.highest_hz, 1e-4);
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), hv_grid_hz().begin()));
    }
    EXPECT_DOUBLE_EQ(hv_grid_hz().front(), 0.2);
    EXPECT_DOUBLE_EQ(hv_grid_hz().back(), 20.0);

    // A record sampled at 40 Hz: its curve stops at 16 Hz, and every ratio it keeps is defined.
    const std::vector<double> ud = vertical_record(4096, 0.025, 3);
    const HvCurve curve = hv_curve(
        smoothed_components(vertical_record(4096, 0.025, 1), vertical_record(4096, 0.025, 2), ud, 0.025));
    ASSERT_EQ(curve.frequencies_hz.size(), 95u);
    EXPECT_LE(curve.frequencies_hz.back(), 16.0);
    for (const double ratio : curve.ratios) EXPECT_TRUE(std::isfinite(ratio) && ratio > 0.0);
}

TEST(HvRatio, RatioIsAbsentWhereAnAmplitudeIsZeroOrNotFinite) {
    struct Case {
        double ew, ns, ud, ratio;
    };
    for (const Case c : {Case{4.0, 1.0, 2.0, 1.0}, Case{8.0, 2.0, 0.5, 8.0}, Case{1.0, 1.0, 0.0, NaN},
                         Case{0.0, 1.0, 1.0, NaN}, Case{1.0, 0.0, 1.0, NaN}, Case{NaN, 1.0, 1.0, NaN},
                         Case{INF, 1.0, 1.0, NaN}, Case{1.0, 1.0, INF, NaN}, Case{-1.0, -1.0, 1.0, NaN},
                         Case{1e-300, 1e-300, 1e300, NaN}}) {
        SCOPED_TRACE(testing::Message() << c.ew << " " << c.ns << " " << c.ud);
        const HvCurve curve = hv_curve({{1.0}, {c.ew}, {c.ns}, {c.ud}});
        ASSERT_EQ(curve.ratios.size(), 1u);
        if (std::isnan(c.ratio))
            EXPECT_TRUE(std::isnan(curve.ratios[0]));
        else
            EXPECT_DOUBLE_EQ(curve.ratios[0], c.ratio);
    }

    // A vertical of zeros: no ratio anywhere, so no f0.
    const std::vector<double> horizontal = vertical_record(2048, 0.01, 5);
    const HvCurve silent =
        hv_curve(smoothed_components(horizontal, horizontal, std::vector<double>(2048, 0.0), 0.01));
    EXPECT_TRUE(
        std::all_of(silent.ratios.begin(), silent.ratios.end(), [](double r) { return std::isnan(r); }));
    EXPECT_TRUE(std::isnan(hv_peak_frequency_hz(silent)));
    // Too short to have a spectrum: amplitudes 0, no ratio.
    const SmoothedComponents single = smoothed_components({0.1}, {0.1}, {0.1}, 0.01);
    EXPECT_TRUE(std::all_of(single.ud.begin(), single.ud.end(), [](double a) { return a == 0.0; }));
}

TEST(HvRatio, RefusesWhatItCannotCompute) {
    for (const double dt : {0.0, -0.01, NaN, INF}) {
        SCOPED_TRACE(dt);
        EXPECT_THROW(hv_frequencies_hz(dt), viewer::Error);
        EXPECT_THROW(smoothed_components({1.0, 2.0}, {1.0, 2.0}, {1.0, 2.0}, dt), viewer::Error);
    }
    EXPECT_THROW(smoothed_components({1.0, 2.0}, {1.0, 2.0}, {1.0}, 0.01), viewer::Error);
    EXPECT_THROW(hv_curve({{1.0, 2.0}, {1.0, 1.0}, {1.0}, {1.0, 1.0}}), viewer::Error);
    // Station statistics take curves on the H/V grid only.
    EXPECT_THROW(station_hv({HvCurve{{0.3}, {1.0}}}), viewer::Error);
    EXPECT_THROW(station_hv({HvCurve{{0.2, 0.3}, {1.0}}}), viewer::Error);
}

// A curve on the whole grid: 1 everywhere but at the given indices.
HvCurve curve_with(std::initializer_list<std::pair<std::size_t, double>> values,
                   std::size_t width = HV_FREQUENCY_COUNT) {
    HvCurve curve{
        std::vector<double>(hv_grid_hz().begin(), hv_grid_hz().begin() + static_cast<std::ptrdiff_t>(width)),
        std::vector<double>(width, 1.0)};
    for (const auto& [index, ratio] : values) curve.ratios.at(index) = ratio;
    return curve;
}

// Three events worked out by hand. Peaks 4, 6 and 3 at grid indices 35, 50 and 65; with ln of the grid
// frequencies evenly spaced by s = ln(100)/99, ln f0 = ln f_50 + (−15, 0, 15)·s, so the median f0 is
// f_50 = 2.04706 Hz and σ ln f0 = √((15² + 0 + 15²)/2)·s = 15·s = 0.697753 (divisor n − 1; n would
// give 0.5697). At index 20 the ratios 1, 2 and 1/2: mean exp(0) = 1, σ ln = ln 2, band 1/2 to 2. The mean
// curve's peak: 6^(1/3) = 1.81712 at f_50 (4^(1/3) = 1.58740 at f_35). At index 90 one record has no ratio:
// two are fewer than a site estimate takes.
TEST(HvStatistics, LognormalStatisticsOfAHandTable) {
    const std::vector<HvCurve> records{curve_with({{35, 4.0}, {20, 1.0}}), curve_with({{50, 6.0}, {20, 2.0}}),
                                       curve_with({{65, 3.0}, {20, 0.5}, {90, NaN}})};
    const StationHv station = station_hv(records);
    ASSERT_EQ(station.frequencies_hz, hv_grid_hz());
    ASSERT_EQ(station.f0_hz.size(), 3u);
    EXPECT_NEAR(station.f0_hz[0], 1.01883, 1e-5);
    EXPECT_NEAR(station.f0_hz[1], 2.04706, 1e-5);
    EXPECT_NEAR(station.f0_hz[2], 4.11302, 1e-5);
    EXPECT_TRUE(station.note.empty());
    ASSERT_TRUE(station.estimate.has_value());
    const SiteEstimate& e = *station.estimate;
    EXPECT_EQ(e.events, 3u);
    EXPECT_NEAR(e.f0_median_hz, 2.04706, 1e-5);
    EXPECT_NEAR(e.sigma_ln_f0, 0.697753, 1e-6);

    EXPECT_NEAR(e.mean_hv[20], 1.0, 1e-12);
    EXPECT_NEAR(e.sigma_ln_hv[20], std::log(2.0), 1e-12);
    EXPECT_NEAR(e.lower_hv[20], 0.5, 1e-12);
    EXPECT_NEAR(e.upper_hv[20], 2.0, 1e-12);
    EXPECT_NEAR(e.mean_hv[35], 1.58740, 1e-5);
    EXPECT_NEAR(e.peak_hv, 1.81712, 1e-5);
    EXPECT_NEAR(e.peak_frequency_hz, 2.04706, 1e-5);
    EXPECT_EQ(e.mean_hv[0], 1.0);
    EXPECT_EQ(e.sigma_ln_hv[0], 0.0);
    EXPECT_EQ(e.counts[0], 3u);

    EXPECT_EQ(e.counts[90], 2u);
    EXPECT_TRUE(std::isnan(e.mean_hv[90]) && std::isnan(e.sigma_ln_hv[90]) && std::isnan(e.lower_hv[90]) &&
                std::isnan(e.upper_hv[90]));
}

// A station whose records differ in sampling: at each frequency the records that keep it count, and the
// top of the grid, kept by two records only, has no mean.
TEST(HvStatistics, RecordsOfDifferentSamplingCountWhereTheyHaveARatio) {
    const std::vector<HvCurve> records{curve_with({{40, 2.0}}), curve_with({{40, 2.0}}),
                                       curve_with({{40, 2.0}}, 95), curve_with({{40, 16.0}}, 95)};
    const StationHv station = station_hv(records);
    ASSERT_EQ(station.frequencies_hz.size(), 100u);
    ASSERT_TRUE(station.estimate.has_value());
    const SiteEstimate& e = *station.estimate;
    EXPECT_EQ(e.counts[94], 4u);
    EXPECT_EQ(e.counts[95], 2u);
    EXPECT_NEAR(e.mean_hv[40], std::exp((3.0 * std::log(2.0) + std::log(16.0)) / 4.0), 1e-12);
    EXPECT_EQ(e.mean_hv[94], 1.0);
    EXPECT_TRUE(std::isnan(e.mean_hv[95]) && std::isnan(e.mean_hv[99]));
    EXPECT_EQ(e.events, 4u);
}

TEST(HvStatistics, FewerThanThreeEventsGiveTheCurvesAndTheNote) {
    const HvCurve a = curve_with({{30, 3.0}});
    const HvCurve b = curve_with({{60, 5.0}});
    const HvCurve silent{hv_grid_hz(), std::vector<double>(HV_FREQUENCY_COUNT, NaN)};
    struct Case {
        std::vector<HvCurve> records;
        std::size_t with_f0;
    };
    for (const Case& c : {Case{{}, 0}, Case{{a}, 1}, Case{{a, b}, 2}, Case{{a, b, silent}, 2}}) {
        SCOPED_TRACE(c.records.size());
        const StationHv station = station_hv(c.records);
        EXPECT_FALSE(station.estimate.has_value());
        EXPECT_EQ(station.note, "at least 3 events are needed for a site estimate");
        ASSERT_EQ(station.f0_hz.size(), c.records.size());
        const auto with_f0 = std::count_if(station.f0_hz.begin(), station.f0_hz.end(),
                                           [](double f) { return !std::isnan(f); });
        EXPECT_EQ(static_cast<std::size_t>(with_f0), c.with_f0);
    }
    const StationHv two = station_hv({a, b});
    EXPECT_DOUBLE_EQ(two.f0_hz[0], hv_grid_hz()[30]);
    EXPECT_DOUBLE_EQ(two.f0_hz[1], hv_grid_hz()[60]);
}

}  // namespace
}  // namespace ground_motion
