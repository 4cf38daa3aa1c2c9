/*
 * Checks how a long record is thinned for drawing. The tests build an x ramp and a y series, pass
 * both to display_series and compare the result with the samples that must remain: those on a
 * regular stride, the last one, and the lowest and highest. Because x rises strictly, an x value
 * tells which sample was kept.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "app/figures/display_series.h"

namespace {

std::vector<double> ramp(std::size_t size) {
    std::vector<double> values(size);
    for (std::size_t i = 0; i < size; ++i) values[i] = 0.01 * static_cast<double>(i);
    return values;
}

// A gentle wave whose extremes sit on given samples.
std::vector<double> wave_with_extremes(std::size_t size, std::size_t low, std::size_t high) {
    // The wave stays within ±0.1, so -5 and 7 are the sole minimum and maximum. The two positions
    // must differ, or the second write would erase the first.
    std::vector<double> values(size);
    for (std::size_t i = 0; i < size; ++i) values[i] = 0.1 * std::sin(0.01 * static_cast<double>(i));
    values[low] = -5.0;
    values[high] = 7.0;
    return values;
}

TEST(DisplaySeries, KeepsEveryStepthSampleTheLastAndTheExtremes) {
    struct Case {
        std::size_t size;
        std::size_t step;  // 0: returned whole
        std::size_t low;
        std::size_t high;
    };
    // The steps equal the size divided by 6000, rounded up: 6001 and 12000 give 2, 12001 gives 3.
    // A size of 6000 needs no thinning and is entered as 0.
    const Case cases[] = {
        {6000, 0, 17, 4001},  {6001, 2, 17, 4001},  // odd extremes between kept samples: 3003 points
        {6001, 2, 18, 4000},                        // extremes on kept samples: 3001 points
        {12000, 2, 11999, 3},                       // last index already an extreme
        {12001, 3, 1, 12000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const auto x = ramp(c.size);
        const auto y = wave_with_extremes(c.size, c.low, c.high);
        const app::Series reduced = app::display_series(x, y);
        if (c.step == 0) {
            EXPECT_EQ(reduced.x, x);
            EXPECT_EQ(reduced.y, y);
            continue;
        }
        // A set sorts the indices and merges duplicates, so an extreme that already lies on the
        // stride is expected once.
        std::set<std::size_t> expected{c.size - 1, c.low, c.high};
        for (std::size_t i = 0; i < c.size; i += c.step) expected.insert(i);
        ASSERT_EQ(reduced.x.size(), expected.size());
        ASSERT_EQ(reduced.y.size(), expected.size());
        std::size_t k = 0;
        for (const std::size_t i : expected) {
            EXPECT_EQ(reduced.x[k], x[i]);
            EXPECT_EQ(reduced.y[k], y[i]);
            ++k;
        }
    }
}

TEST(DisplaySeries, SingleSampleSpikeSurvivesAndNanIsIgnored) {
    std::vector<double> y(6001, 0.0);
    y[3] = 1.0;  // a positive spike on a dropped sample
    y[5] = std::nan("");
    y[7] = -0.5;  // the minimum, also dropped by the stride
    const auto reduced = app::display_series(ramp(y.size()), y);
    // Step 2 keeps 3001 even indices; samples 3 and 7 make 3003. The NaN at 5 must neither be kept
    // nor upset the search for the extremes.
    EXPECT_EQ(reduced.y.size(), 3003u);
    EXPECT_NE(std::find(reduced.y.begin(), reduced.y.end(), 1.0), reduced.y.end());
    EXPECT_NE(std::find(reduced.y.begin(), reduced.y.end(), -0.5), reduced.y.end());
    EXPECT_TRUE(std::none_of(reduced.y.begin(), reduced.y.end(), [](double v) { return std::isnan(v); }));
}

TEST(DisplaySeries, EqualExtremesKeepTheirFirstOccurrence) {
    std::vector<double> y(6001, 0.0);
    y[1] = 2.0;
    y[3] = 2.0;
    y[9] = -2.0;
    y[11] = -2.0;
    // Equal y values cannot show which sample was kept, so the checks look for x.
    const auto x = ramp(y.size());
    const auto reduced = app::display_series(x, y);
    EXPECT_EQ(reduced.x.size(), 3003u);
    EXPECT_NE(std::find(reduced.x.begin(), reduced.x.end(), x[1]), reduced.x.end());
    EXPECT_NE(std::find(reduced.x.begin(), reduced.x.end(), x[9]), reduced.x.end());
    EXPECT_EQ(std::find(reduced.x.begin(), reduced.x.end(), x[3]), reduced.x.end());
    EXPECT_EQ(std::find(reduced.x.begin(), reduced.x.end(), x[11]), reduced.x.end());
}

}  // namespace
