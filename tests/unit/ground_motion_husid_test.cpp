#include <gtest/gtest.h>

#include <vector>

#include "ground_motion/husid.h"

namespace {

std::vector<double> sample_times(std::size_t size, double dt) {
    std::vector<double> times(size);
    for (std::size_t k = 0; k < size; ++k) times[k] = static_cast<double>(k) * dt;
    return times;
}

TEST(Husid, CurveIsNormalisedRunningEnergy) {
    const auto curve = ground_motion::husid_curve({1.0, -1.0, 0.0, 2.0});
    EXPECT_EQ(curve, (std::vector<double>{1.0 / 6, 2.0 / 6, 2.0 / 6, 1.0}));
    EXPECT_EQ(ground_motion::husid_curve({0.0, 0.0, 0.0}), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_TRUE(ground_motion::husid_curve({}).empty());
}

TEST(Husid, TimeAtLevelInterpolatesAndClampsAtTheEnds) {
    const std::vector<double> times{0.0, 0.5, 1.0, 1.5, 2.0};
    struct Case {
        std::vector<double> husid;
        double level;
        double time;
    };
    const Case cases[] = {
        {{0.0, 0.1, 0.5, 0.9, 1.0}, 0.3, 0.75},  // between samples
        {{0.0, 0.1, 0.5, 0.9, 1.0}, 0.5, 1.0},   // exactly on a sample
        {{0.0, 0.3, 0.3, 0.3, 1.0}, 0.3, 1.5},   // flat stretch at the level: its last sample
        {{0.0, 0.2, 0.2, 0.2, 1.0}, 0.6, 1.75},  // flat stretch below the level is left behind
        {{0.2, 0.4, 0.6, 0.8, 1.0}, 0.05, 0.0},  // below the first value: the first time
        {{0.0, 0.0, 0.0, 0.0, 0.0}, 0.95, 2.0},  // above the last value: the last time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_DOUBLE_EQ(ground_motion::time_at_level(times, c.husid, c.level), c.time);
    }
}

TEST(Husid, SignificantDurationOfTypicalAndDegenerateRecords) {
    // Unit energy in every sample: the curve rises linearly, t5 and t95 fall between samples.
    const auto times = sample_times(100, 0.01);
    const auto steady =
        ground_motion::significant_duration(times, ground_motion::husid_curve(std::vector<double>(100, 1.0)));
    EXPECT_NEAR(steady.t5, 0.04, 1e-12);
    EXPECT_NEAR(steady.t95, 0.94, 1e-12);
    EXPECT_NEAR(steady.seconds(), 0.90, 1e-12);

    const auto silent =
        ground_motion::significant_duration(times, ground_motion::husid_curve(std::vector<double>(100, 0.0)));
    EXPECT_DOUBLE_EQ(silent.t5, 0.99);
    EXPECT_DOUBLE_EQ(silent.t95, 0.99);
    EXPECT_DOUBLE_EQ(silent.seconds(), 0.0);

    std::vector<double> opening_burst(100, 0.1);
    opening_burst[0] = 0.5;  // the first sample already carries a fifth of the energy
    const auto burst = ground_motion::significant_duration(times, ground_motion::husid_curve(opening_burst));
    EXPECT_DOUBLE_EQ(burst.t5, 0.0);
    EXPECT_GT(burst.t95, 0.0);
}

}  // namespace
