/*
 * Tests the text answer for spectral acceleration at a chosen period, and the ordering of periods
 * that may arrive unsorted. A small spectrum with values linear in the period lets each
 * interpolated answer be checked by hand. The same spectrum shuffled must give identical text,
 * while mismatched or empty data must throw.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "analysis/sa_at_period.h"
#include "ground_motion/period_order.h"

namespace {

// A spectrum from 0.01 to 10 s with easily checked values: EW = T, NS = 2T, UD = 1 - T/20.
struct Spectrum {
    std::vector<double> periods{0.01, 0.1, 0.3, 1.0, 2.5, 10.0};
    data_service::ComponentRows values;
    Spectrum() {
        for (const double t : periods) {
            values[0].push_back(t);
            values[1].push_back(2 * t);
            // Linear interpolation reproduces all three formulas exactly. At 0.65 s, midway
            // between 0.3 and 1.0 s, UD is (0.985 + 0.95) / 2 = 0.9675; its constant term would
            // expose interpolation on logarithmic axes, which EW and NS alone would pass.
            values[2].push_back(1 - t / 20);
        }
    }
};

TEST(InterpolateSa, TabulatedBoundingAndIntermediatePeriods) {
    const Spectrum s;
    struct Case {
        double period;
        const char* answer;
    };
    // Both end periods are answered; a period beyond them gets the range as a message, not an
    // exception.
    const Case cases[] = {
        {0.01, "Sa at T = 0.01 s\nEW: 0.010000 g\nNS: 0.020000 g\nUD: 0.999500 g"},
        {10.0, "Sa at T = 10 s\nEW: 10.000000 g\nNS: 20.000000 g\nUD: 0.500000 g"},
        {0.3, "Sa at T = 0.3 s\nEW: 0.300000 g\nNS: 0.600000 g\nUD: 0.985000 g"},
        {0.65, "Sa at T = 0.65 s\nEW: 0.650000 g\nNS: 1.300000 g\nUD: 0.967500 g"},
        {12.0, "T must be between 0.01 and 10 s."},
        {0.001, "T must be between 0.01 and 10 s."},
        {1234567.0, "T must be between 0.01 and 10 s."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        EXPECT_EQ(analysis::interpolate_sa(s.periods, s.values, c.period), c.answer);
    }
}

TEST(InterpolateSa, UnsortedSpectrumAnswersLikeTheSortedOne) {
    const Spectrum sorted;
    // Gives the periods 1.0, 0.01, 10.0, 0.1, 2.5, 0.3, so neither the first nor the last entry is
    // a bound of the range.
    const std::vector<std::size_t> shuffle{3, 0, 5, 1, 4, 2};
    std::vector<double> periods;
    data_service::ComponentRows values;
    for (const std::size_t i : shuffle) {
        periods.push_back(sorted.periods[i]);
        // Each value has to move with its period, or the two spectra would no longer be the same.
        for (std::size_t c = 0; c < 3; ++c) values[c].push_back(sorted.values[c][i]);
    }
    for (const double t : {0.01, 0.05, 0.3, 0.7, 2.5, 7.0, 10.0, 11.0}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(analysis::interpolate_sa(periods, values, t),
                  analysis::interpolate_sa(sorted.periods, sorted.values, t));
    }
}

TEST(InterpolateSa, GeneralFormatOfPeriodsAndDamagedSpectra) {
    const std::vector<double> periods{0.00001, 2e6};
    const data_service::ComponentRows values{{{0, 1}, {0, 1}, {0, 1}}};
    EXPECT_EQ(analysis::interpolate_sa(periods, values, 3e6), "T must be between 1e-05 and 2e+06 s.");
    // The first 22 characters end just after "EW: ", leaving the ordinates out of the check.
    EXPECT_EQ(analysis::interpolate_sa(periods, values, 2e6).substr(0, 22), "Sa at T = 2e+06 s\nEW: ");

    // NS has one value for two periods; 1.0 s lies within the range, so the range message cannot
    // answer first.
    const data_service::ComponentRows short_row{{{0, 1}, {0}, {0, 1}}};
    EXPECT_THROW(analysis::interpolate_sa(periods, short_row, 1.0), std::exception);
    EXPECT_THROW(analysis::interpolate_sa({}, {}, 1.0), std::exception);
}

TEST(PeriodOrder, AscendingWithEqualPeriodsInFileOrderAndNaNLast) {
    const double nan = std::nan("");
    // The expected order lists indices into the input: 3, NaN, 1, 2 gives 2, 3, 0, 1. NaN needs
    // its own rule because a plain less-than on it breaks the ordering std::sort requires.
    const struct {
        const char* name;
        std::vector<double> periods;
        std::vector<std::size_t> order;
    } cases[] = {
        {"sorted", {0.1, 0.5, 1.0}, {0, 1, 2}},
        {"reversed", {1.0, 0.5, 0.1}, {2, 1, 0}},
        {"equal periods keep file order", {0.5, 0.1, 0.5}, {1, 0, 2}},
        {"not-a-number among the periods", {3.0, nan, 1.0, 2.0}, {2, 3, 0, 1}},
        {"several, first and last", {nan, 2.0, nan, 1.0, nan}, {3, 1, 0, 2, 4}},
        {"only not-a-number", {nan, nan}, {0, 1}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ground_motion::ascending_period_order(c.periods), c.order);
    }
}

}  // namespace
