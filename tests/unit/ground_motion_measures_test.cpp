#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ground_motion/fourier.h"
#include "ground_motion/husid.h"
#include "ground_motion/integration.h"
#include "ground_motion/intensity_measures.h"

namespace ground_motion {
namespace {

constexpr double PI = std::numbers::pi;
constexpr double G = STANDARD_GRAVITY;

std::vector<double> sine(double amplitude_g, double frequency_hz, double dt, std::size_t n) {
    std::vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i)
        values[i] = amplitude_g * std::sin(2.0 * PI * frequency_hz * dt * static_cast<double>(i));
    return values;
}

IntensityMeasures measures_of(const std::vector<double>& a, double dt) {
    const Motion motion = integrate_record(a, dt);
    return intensity_measures(a, dt, motion.velocity_cm_s, motion.displacement_cm,
                              mean_period(fourier_amplitude_spectrum(a, dt)));
}

// Peak of the detrended displacement of a whole number of sine cycles: D·(−sin ωt) less its own
// least-squares line, whose slope is 12·D/(ωT²).
double detrended_sine_peak(double amplitude, double omega, double duration) {
    double peak = 0.0;
    for (int k = 0; k <= 200000; ++k) {
        const double t = duration * k / 200000.0;
        const double d = -std::sin(omega * t) - 12.0 / (omega * duration * duration) * (t - duration / 2.0);
        peak = std::max(peak, std::abs(d));
    }
    return amplitude * peak;
}

// A whole number of cycles of A·sin(2πft): v = A·g/(2πf), d as above with D = A·g/(2πf)²,
// Arias = π·g·A²·T/4, CAV = 2·A·g·T/π, uniform energy build-up (D5–75 = 0.7·T, D5–95 = 0.9·T), Tm = 1/f.
TEST(IntensityMeasures, SineMatchesClosedForms) {
    struct Case {
        double amplitude_g, frequency_hz, dt_s, cycles;
    };
    for (const Case c : {Case{0.2, 1.0, 0.005, 20}, Case{0.05, 2.5, 0.01, 50}, Case{1.0, 0.5, 0.002, 10}}) {
        SCOPED_TRACE(c.frequency_hz);
        const auto n = static_cast<std::size_t>(std::lround(c.cycles / c.frequency_hz / c.dt_s)) + 1;
        const double duration = c.dt_s * static_cast<double>(n - 1);
        const IntensityMeasures m = measures_of(sine(c.amplitude_g, c.frequency_hz, c.dt_s, n), c.dt_s);
        const double omega = 2.0 * PI * c.frequency_hz;
        const double a = c.amplitude_g * G;
        EXPECT_NEAR(m.pga_g, c.amplitude_g, 1e-3 * c.amplitude_g);
        EXPECT_NEAR(m.pgv_cm_s, 100.0 * a / omega, 5e-3 * 100.0 * a / omega);
        const double pgd = detrended_sine_peak(100.0 * a / (omega * omega), omega, duration);
        EXPECT_NEAR(m.pgd_cm, pgd, 5e-3 * pgd);
        EXPECT_NEAR(m.arias_m_s, PI * G * c.amplitude_g * c.amplitude_g * duration / 4.0, 1e-3 * m.arias_m_s);
        EXPECT_NEAR(m.cav_m_s, 2.0 * a * duration / PI, 5e-3 * m.cav_m_s);
        EXPECT_NEAR(m.d5_75_s, 0.70 * duration, 0.5 / c.frequency_hz);
        EXPECT_NEAR(m.d5_95_s, 0.90 * duration, 0.5 / c.frequency_hz);
        EXPECT_NEAR(m.mean_period_s, 1.0 / c.frequency_hz, 0.03 / c.frequency_hz);
    }
}

TEST(IntensityMeasures, PeakTimeAndBracketedDurationFollowTheSamples) {
    std::vector<double> a(1001, 0.0);
    a[200] = 0.06;   // first exceedance of 0.05 g, at 2 s
    a[500] = -0.3;   // the peak, at 5 s
    a[700] = 0.05;   // exactly at the level counts, at 7 s
    a[900] = 0.049;  // below the level
    const IntensityMeasures m = measures_of(a, 0.01);
    EXPECT_DOUBLE_EQ(m.pga_g, 0.3);
    EXPECT_DOUBLE_EQ(m.peak_time_s, 5.0);
    EXPECT_NEAR(m.bracketed_s, 5.0, 1e-12);

    const IntensityMeasures quiet = measures_of(std::vector<double>(100, 0.01), 0.01);
    EXPECT_EQ(quiet.bracketed_s, 0.0);
}

TEST(IntensityMeasures, SilentOrEmptyRecordsGiveZeros) {
    for (const auto& record :
         {std::vector<double>{}, std::vector<double>{0.0}, std::vector<double>(500, 0.0)}) {
        SCOPED_TRACE(record.size());
        const IntensityMeasures m = measures_of(record, 0.01);
        EXPECT_EQ(m.pga_g, 0.0);
        EXPECT_EQ(m.arias_m_s, 0.0);
        EXPECT_EQ(m.d5_95_s, 0.0);
        EXPECT_EQ(m.mean_period_s, 0.0);
    }
}

TEST(IntensityMeasures, SignificantDurationsAreTheHusidPlots) {
    // Four equal samples 1 s apart: the Husid curve (running sum) is 0.25, 0.5, 0.75, 1, so t5 = 0 (before
    // the first value), t75 = 2 and t95 = 2.8. A trapezoid build-up (0, 1/3, 2/3, 1) gave 2.1 and 2.7: the
    // table and the Husid plot's legend disagreed on one page.
    const std::vector<double> flat(4, 0.1);
    const IntensityMeasures m = measures_of(flat, 1.0);
    EXPECT_DOUBLE_EQ(m.d5_75_s, 2.0);
    EXPECT_DOUBLE_EQ(m.d5_95_s, 2.8);

    // Any record: D5-95 is the legend's DS(5-95), computed from the same curve over the same times.
    std::mt19937 generator(7);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<double> record(3001);
    std::vector<double> times(record.size());
    for (std::size_t i = 0; i < record.size(); ++i) {
        const double t = 0.005 * static_cast<double>(i);
        record[i] = noise(generator) * std::exp(-std::pow((t - 5.0) / 2.0, 2));
        times[i] = t;
    }
    const std::vector<double> husid = husid_curve(record);
    const IntensityMeasures measured = measures_of(record, 0.005);
    EXPECT_EQ(measured.d5_95_s, significant_duration(times, husid).seconds());
    EXPECT_EQ(measured.d5_75_s, time_at_level(times, husid, 0.75) - time_at_level(times, husid, 0.05));
}

TEST(Integration, ConstantAccelerationLeavesNothingAfterDetrending) {
    // A baseline offset integrates to a straight velocity line, which the detrend removes entirely.
    const Motion motion = integrate_record(std::vector<double>(2000, 0.01), 0.01);
    for (std::size_t i = 0; i < motion.velocity_cm_s.size(); ++i) {
        ASSERT_NEAR(motion.velocity_cm_s[i], 0.0, 1e-9) << i;
        ASSERT_NEAR(motion.displacement_cm[i], 0.0, 1e-9) << i;
    }
}

TEST(Integration, TrapezoidAndTrendRemovalAreExactOnPolynomials) {
    // ∫ 2t dt = t² is integrated exactly at the samples for a linear integrand.
    std::vector<double> ramp;
    for (int i = 0; i <= 10; ++i) ramp.push_back(2.0 * 0.5 * i);
    const std::vector<double> integral = cumulative_trapezoid(ramp, 0.5);
    for (int i = 0; i <= 10; ++i) EXPECT_DOUBLE_EQ(integral[i], (0.5 * i) * (0.5 * i));

    const std::vector<double> line = remove_linear_trend({3.0, 5.0, 7.0, 9.0});
    for (const double v : line) EXPECT_NEAR(v, 0.0, 1e-12);
    EXPECT_EQ(remove_linear_trend({4.0}), std::vector<double>{0.0});
    EXPECT_TRUE(remove_linear_trend({}).empty());
}

TEST(Integration, PeakVelocityEqualsThePgvOfTheIntegratedRecord) {
    // Noise under a decay and a sine riding on an offset: the streaming peak is the same number.
    std::vector<double> noise;
    std::uint32_t state = 12345;
    for (int i = 0; i < 5000; ++i) {
        state = state * 1664525u + 1013904223u;
        noise.push_back(0.02 * std::exp(-i / 2000.0) * (static_cast<double>(state) / 4294967296.0 - 0.5));
    }
    std::vector<double> offset_sine = sine(0.1, 2.5, 0.005, 4000);
    for (double& value : offset_sine) value += 0.003;
    for (const auto& record : {noise, offset_sine}) {
        const Motion motion = integrate_record(record, 0.005);
        const IntensityMeasures measures =
            intensity_measures(record, 0.005, motion.velocity_cm_s, motion.displacement_cm, 0.0);
        EXPECT_EQ(peak_velocity_cm_s(record, 0.005), measures.pgv_cm_s);
    }
    EXPECT_EQ(peak_velocity_cm_s({0.3}, 0.01), 0.0);
    EXPECT_EQ(peak_velocity_cm_s({}, 0.01), 0.0);
}

TEST(FourierSpectrum, SinePeaksAtItsFrequencyWithAmplitudeTimesHalfDuration) {
    // 1024 samples need no padding; each frequency lies exactly on a bin, so nothing leaks.
    const double dt = 0.005;
    const std::size_t n = 1024;
    const double df = 1.0 / (static_cast<double>(n) * dt);
    for (const int bin : {5, 128, 300}) {
        SCOPED_TRACE(bin);
        const FourierSpectrum s = fourier_amplitude_spectrum(sine(0.3, bin * df, dt, n), dt);
        ASSERT_EQ(s.frequencies_hz.size(), n / 2);
        EXPECT_DOUBLE_EQ(s.frequencies_hz.back(), 0.5 / dt);
        const auto peak = std::max_element(s.amplitudes.begin(), s.amplitudes.end()) - s.amplitudes.begin();
        EXPECT_NEAR(s.frequencies_hz[peak], bin * df, 1e-9);
        EXPECT_NEAR(s.amplitudes[peak], 0.3 * static_cast<double>(n) / 2.0 * dt, 1e-9);
    }
}

TEST(FourierSpectrum, PadsToAPowerOfTwoAndRefusesTooShortRecords) {
    const FourierSpectrum s = fourier_amplitude_spectrum(std::vector<double>(1500, 1.0), 0.01);
    EXPECT_EQ(s.frequencies_hz.size(), 1024u);  // 2048 padded samples
    EXPECT_NEAR(s.frequencies_hz.front(), 1.0 / 20.48, 1e-12);
    EXPECT_TRUE(fourier_amplitude_spectrum({1.0}, 0.01).amplitudes.empty());
    EXPECT_TRUE(fourier_amplitude_spectrum({1.0, 2.0}, 0.0).amplitudes.empty());
}

TEST(FourierSpectrum, ARecordsSpectrumDoesNotDependOnWhatWasTransformedBeforeOrOnWhichThread) {
    // Transforms are kept per size and shared by all threads: a kept one of another size, or another
    // record's samples left in the padding, would show as a different spectrum than a fresh thread computes.
    const std::vector<double> record = sine(0.2, 3.0, 0.01, 1500);  // padded to 2048
    const std::vector<double> other = sine(0.5, 7.0, 0.01, 4000);   // padded to 4096
    FourierSpectrum fresh;
    std::thread([&] { fresh = fourier_amplitude_spectrum(record, 0.01); }).join();
    for (const auto& before : {other, record, std::vector<double>(600, 1.0)}) {
        fourier_amplitude_spectrum(before, 0.01);
        const FourierSpectrum again = fourier_amplitude_spectrum(record, 0.01);
        EXPECT_EQ(again.frequencies_hz, fresh.frequencies_hz);
        EXPECT_EQ(again.amplitudes, fresh.amplitudes);
    }
}

TEST(KonnoOhmachi, KeepsAFlatSpectrumFlatAndSpreadsAPeakOverItsBand) {
    FourierSpectrum flat;
    for (int k = 1; k <= 4000; ++k) {
        flat.frequencies_hz.push_back(0.01 * k);
        flat.amplitudes.push_back(2.0);
    }
    const std::vector<double> centres = log_spaced(0.1, 40.0, 50);
    for (const double v : konno_ohmachi_smooth(flat, centres)) EXPECT_NEAR(v, 2.0, 1e-12);

    FourierSpectrum spike = flat;
    std::fill(spike.amplitudes.begin(), spike.amplitudes.end(), 0.0);
    spike.amplitudes[999] = 1.0;  // 10 Hz
    const std::vector<double> smoothed = konno_ohmachi_smooth(spike, {5.0, 9.9, 10.0, 10.1, 20.0});
    EXPECT_LT(smoothed[0], 1e-4 * smoothed[2]);  // an octave away the window is all but closed
    EXPECT_GT(smoothed[2], smoothed[1]);
    EXPECT_GT(smoothed[2], smoothed[3]);
    EXPECT_LT(smoothed[4], 1e-4 * smoothed[2]);
}

// The components of a record are smoothed together, each window computed once: the values must be those
// of smoothing each alone, to the last bit, as the chart and the H/V ratio share them.
TEST(KonnoOhmachi, SmoothingTogetherEqualsSmoothingEachAlone) {
    std::vector<FourierSpectrum> spectra;
    for (const double f : {1.3, 4.0, 11.0})
        spectra.push_back(fourier_amplitude_spectrum(sine(0.1, f, 0.01, 3000), 0.01));
    const std::vector<double> centres = log_spaced(0.2, 20.0, 100);
    const auto together = konno_ohmachi_smooth_together(spectra, centres);
    ASSERT_EQ(together.size(), 3u);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(together[c], konno_ohmachi_smooth(spectra[c], centres));

    spectra.push_back(fourier_amplitude_spectrum(sine(0.1, 1.0, 0.01, 5000), 0.01));
    EXPECT_THROW(konno_ohmachi_smooth_together(spectra, centres), std::invalid_argument);
    EXPECT_TRUE(konno_ohmachi_smooth_together({}, centres).empty());
}

// The window of every bin and centre summed with a sine each, over the bins where b·|log10(f/fc)| ≤ 6π.
TEST(KonnoOhmachi, MatchesTheWindowSummedDirectly) {
    std::mt19937_64 random(4);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<double> record(9000);
    for (double& value : record) value = noise(random);
    const FourierSpectrum spectrum = fourier_amplitude_spectrum(record, 0.005);
    const std::vector<double> centres = log_spaced(0.05, 90.0, 120);
    const std::vector<double> smoothed = konno_ohmachi_smooth(spectrum, centres);
    for (std::size_t j = 0; j < centres.size(); ++j) {
        double weighted = 0.0;
        double weights = 0.0;
        for (std::size_t k = 0; k < spectrum.frequencies_hz.size(); ++k) {
            const double x = KONNO_OHMACHI_B * std::log10(spectrum.frequencies_hz[k] / centres[j]);
            if (std::abs(x) > 6.0 * PI) continue;
            const double w = x == 0.0 ? 1.0 : std::pow(std::sin(x) / x, 4);
            weighted += w * spectrum.amplitudes[k];
            weights += w;
        }
        SCOPED_TRACE(centres[j]);
        EXPECT_NEAR(smoothed[j], weighted / weights, 1e-12 * weighted / weights);
    }
}

TEST(KonnoOhmachi, LogSpacedEndsExactlyAtBothBounds) {
    const std::vector<double> f = log_spaced(0.1, 100.0, 4);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_DOUBLE_EQ(f[0], 0.1);
    EXPECT_NEAR(f[1], 1.0, 1e-12);
    EXPECT_NEAR(f[2], 10.0, 1e-12);
    EXPECT_DOUBLE_EQ(f[3], 100.0);
}

}  // namespace
}  // namespace ground_motion
