/*
 * Tests the band-pass filter on synthetic records from three sides: sines inside and outside the
 * band, a slow reference that follows the definition step by step, and single values of gain,
 * window and corner checks. The reference calls the same band_pass_gain and tukey_window as the
 * filter, so an error in those two would cancel out in the comparison; the last test therefore
 * checks them against values worked out separately. The samples are spaced dt seconds apart and
 * the corners are in hertz.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "ground_motion/band_pass.h"

namespace ground_motion {
namespace {

constexpr double PI = std::numbers::pi;

std::vector<double> sine(std::size_t n, double dt, double hz, double amplitude) {
    std::vector<double> a(n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = amplitude * std::sin(2.0 * PI * hz * dt * static_cast<double>(i));
    return a;
}

TEST(BandPass, KeepsTheSineInsideTheBandAndRemovesTheOthers) {
    // This step puts the Nyquist frequency at 100 Hz, so the 70 Hz sine is sampled without
    // aliasing and must be removed by the filter's upper corner.
    const double dt = 0.005;
    const std::size_t n = 20000;  // 100 s
    const BandPass filter{0.1, 25.0, 4};
    const std::vector<double> inside = sine(n, dt, 3.0, 1.0);
    std::vector<double> sum = inside;
    const std::vector<double> low = sine(n, dt, 0.02, 1.0);
    const std::vector<double> high = sine(n, dt, 70.0, 1.0);
    for (std::size_t i = 0; i < n; ++i) sum[i] += low[i] + high[i] + 0.3;  // and an offset

    // The second record holds the 70 Hz sine alone, so whatever remains of it, or leaks over from
    // the first record, shows up in leftover.
    const std::vector<std::vector<double>> records = {sum, high};
    const auto filtered = band_pass(records, dt, filter);
    const double gain = band_pass_gain(filter, 3.0);
    // Away from the tapered ends the 3 Hz sine remains, scaled by its gain; the 70 Hz one is gone. (The
    // tapered ends of the slow sine leave a little energy near the low corner, hence 2 %.)
    double error = 0.0;
    double leftover = 0.0;
    // A tenth is skipped at each end, leaving samples 2000 to 17999, clear of the tapers.
    for (std::size_t i = n / 10; i < n - n / 10; ++i) {
        error = std::max(error, std::abs(filtered[0][i] - gain * inside[i]));
        leftover = std::max(leftover, std::abs(filtered[1][i]));
    }
    EXPECT_LT(error, 0.02);
    EXPECT_LT(leftover, 1e-3);
    EXPECT_EQ(filtered[0].size(), n);

    // Records transformed in a pair come out as each transformed alone.
    const auto alone = band_pass(std::span(&records[0], 1), dt, filter);
    for (std::size_t i = 0; i < n; i += 37) EXPECT_NEAR(alone[0][i], filtered[0][i], 1e-12) << i;
}

// The recipe written out plainly: a complex DFT of the whole padded record by its definition, every bin
// times the gain of its frequency (bins k and size − k both stand for k·df), the inverse DFT's real part.
std::vector<double> by_the_recipe(const std::vector<double>& record, double dt, const BandPass& filter) {
    const std::size_t n = record.size();
    // The size is the smallest power of two, at least 2, that holds twice the record: 300 samples
    // need 600 and get 1024. The zeros behind the record keep the filter's response from wrapping
    // round onto its start.
    std::size_t size = 2;
    while (size < 2 * n) size *= 2;
    // The mean goes before the window is applied; otherwise the taper would turn a constant offset
    // into a slow signal. For an empty record the quotient is not a number, but no sample ever
    // uses it.
    double mean = 0.0;
    for (const double a : record) mean += a;
    mean /= static_cast<double>(n);
    const std::vector<double> window = tukey_window(n);
    const auto turn = [size](std::size_t k, double sign) {
        // Taking k modulo size leaves the angle's meaning unchanged, as the factor repeats every
        // size steps, and keeps it below one turn, where sine and cosine lose less precision.
        return std::polar(1.0, sign * 2.0 * PI * static_cast<double>(k % size) / static_cast<double>(size));
    };
    std::vector<std::complex<double>> bins(size);
    for (std::size_t k = 0; k < size; ++k) {
        for (std::size_t i = 0; i < n; ++i) bins[k] += (record[i] - mean) * window[i] * turn(i * k, -1.0);
        const double df = 1.0 / (static_cast<double>(size) * dt);
        // With size 1024 and dt 0.01, df is about 0.098 Hz, and bin 1000 gets the gain of bin 24,
        // about 2.34 Hz. Equal gains on mirrored bins keep the filtered signal real.
        bins[k] *= band_pass_gain(filter, static_cast<double>(std::min(k, size - k)) * df);
    }
    std::vector<double> filtered(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::complex<double> sum;
        for (std::size_t k = 0; k < size; ++k) sum += bins[k] * turn(i * k, 1.0);
        // Neither transform above is scaled, so the whole factor 1/size is applied here.
        filtered[i] = sum.real() / static_cast<double>(size);
    }
    return filtered;
}

TEST(BandPass, RecordsOfEveryLengthInOneCallFollowTheRecipe) {
    // Lengths whose padded transforms have 1, 2, 4, 64 and 512 complex points, an empty record among them.
    const double dt = 0.01;
    const BandPass filter{1.0, 20.0, 4};
    std::vector<std::vector<double>> records;
    for (const std::size_t n : {300, 1, 0, 2, 3, 37}) {
        std::vector<double> record(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = dt * static_cast<double>(i);
            // One sine lies inside the 1 to 20 Hz band; the 31 Hz and 0.4 Hz parts and the drift
            // lie outside it.
            record[i] = std::sin(2.0 * PI * 3.0 * t) + 0.5 * std::sin(2.0 * PI * 31.0 * t + 1.0) + 0.2 * t +
                        0.3 * std::cos(2.0 * PI * 0.4 * t);
        }
        records.push_back(record);
    }
    const auto filtered = band_pass(records, dt, filter);
    ASSERT_EQ(filtered.size(), records.size());
    for (std::size_t r = 0; r < records.size(); ++r) {
        SCOPED_TRACE(records[r].size());
        const std::vector<double> expected = by_the_recipe(records[r], dt, filter);
        ASSERT_EQ(filtered[r].size(), expected.size());
        double largest = 0.0;
        for (const double a : expected) largest = std::max(largest, std::abs(a));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // The tolerance follows the record's largest value but has a floor of 1e-15: the
            // one-sample record is zero once its mean is removed, and a purely relative tolerance
            // would then demand exact equality.
            EXPECT_NEAR(filtered[r][i], expected[i], 1e-12 * std::max(largest, 1e-3)) << i;
        }
    }
}

TEST(BandPass, GainWindowAndCorners) {
    const BandPass filter{0.5, 20.0, 2};
    EXPECT_EQ(band_pass_gain(filter, 0.0), 0.0);
    // At either corner one factor is a half and the other contains (0.5 / 20)^4, the exponent
    // being twice the order, so both corners have the same gain. Order 4 gives the exponent 8
    // below.
    EXPECT_NEAR(band_pass_gain(filter, 0.5), 0.5 / (1.0 + std::pow(0.5 / 20.0, 4)), 1e-15);
    EXPECT_NEAR(band_pass_gain(filter, 20.0), 0.5 / (1.0 + std::pow(0.5 / 20.0, 4)), 1e-15);
    EXPECT_NEAR(band_pass_gain({0.5, 20.0, 4}, 1.0),
                1.0 / (1.0 + std::pow(0.5, 8)) / (1.0 + std::pow(0.05, 8)), 1e-15);

    // scipy.signal.windows.tukey(101, 0.1): five samples of taper at each end.
    const std::vector<double> window = tukey_window(101);
    EXPECT_EQ(window[0], 0.0);
    // The taper spans 5 of the 100 intervals, so sample 1 is one fifth of the way up: 0.5 * (1 +
    // cos(0.8π)) is about 0.095. The window is symmetric, hence sample 99 equals it.
    EXPECT_NEAR(window[1], 0.5 * (1.0 + std::cos(0.8 * PI)), 1e-15);
    EXPECT_EQ(window[5], 1.0);
    EXPECT_EQ(window[50], 1.0);
    EXPECT_EQ(window[99], window[1]);
    EXPECT_EQ(window[100], 0.0);

    struct Case {
        BandPass filter;
        const char* problem;
    };
    // The step 0.01 s used below gives a Nyquist frequency of 50 Hz and so a limit of 45 Hz, which
    // is itself allowed. Comparisons with NaN are false, so the check must be phrased to refuse a
    // NaN corner, not to let it pass.
    const Case cases[] = {
        {{0.1, 25.0, 4}, ""},
        {{0.1, 45.0, 2}, ""},
        {{0.0, 25.0, 4}, "The low corner must be above 0 Hz."},
        {{-1.0, 25.0, 4}, "The low corner must be above 0 Hz."},
        {{25.0, 25.0, 4}, "The low corner must be below the high corner."},
        {{30.0, 25.0, 4}, "The low corner must be below the high corner."},
        {{0.1, 45.5, 4}, "The high corner must be at most 0.9 × Nyquist (45 Hz for this station)."},
        {{0.1, NAN, 4}, "The low corner must be below the high corner."},
        {{0.1, 25.0, 3}, "The filter order must be 2 or 4."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        EXPECT_EQ(band_pass_problem(c.filter, 0.01), c.problem);
    }
    // band_pass applies the corner check itself: 60 Hz is above the 45 Hz limit, so it throws and
    // returns no records.
    const std::vector<double> record(100, 1.0);
    EXPECT_THROW(band_pass(std::span(&record, 1), 0.01, {0.1, 60.0, 4}), std::invalid_argument);
}

}  // namespace
}  // namespace ground_motion
