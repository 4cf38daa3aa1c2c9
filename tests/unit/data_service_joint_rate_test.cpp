#include <gtest/gtest.h>

#include <vector>

#include "data_service/joint_rate.h"

namespace {

using data_service::JointRateWatch;
using namespace std::chrono_literals;

// Bytes in all by each moment after the start, and whether the watch then finds them too slow, for a
// minimum of 100 bytes a second over 2 seconds.
TEST(JointRateWatch, LooksBackOverAWholeWindow) {
    struct Step {
        std::chrono::milliseconds at;
        std::uint64_t total;
        bool below;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"nothing at all, judged once a whole window has passed",
         {{1s, 0, false}, {1999ms, 0, false}, {2s, 0, true}}},
        {"exactly the minimum", {{1s, 100, false}, {2s, 200, false}, {3s, 300, false}}},
        {"a burst, then nothing for a window",
         {{500ms, 5000, false}, {2s, 5000, false}, {2500ms, 5000, true}}},
        {"a late burst, then too little", {{1900ms, 200, false}, {2s, 200, false}, {3s, 250, true}}},
        {"sparse looks: the stretch since the last look a window old", {{3s, 299, true}}},
        {"sparse looks at the rate", {{1s, 100, false}, {3500ms, 350, false}}},
    };
    const JointRateWatch::Clock::time_point start{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JointRateWatch watch(100, 2);
        watch.restart(start, 0);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.at.count());
            EXPECT_EQ(watch.below_minimum(start + step.at, step.total), step.below);
        }
    }
}

TEST(JointRateWatch, ARestartForgetsTheBytesBeforeAndNoMinimumNeverFails) {
    const JointRateWatch::Clock::time_point start{};
    JointRateWatch watch(100, 2);
    watch.restart(start, 0);
    EXPECT_FALSE(watch.below_minimum(start + 1s, 1000));
    watch.restart(start + 1s, 1000);
    EXPECT_FALSE(watch.below_minimum(start + 2s, 1000));  // not a whole window since the restart
    EXPECT_TRUE(watch.below_minimum(start + 3s, 1100));

    for (const auto& [rate, window] : std::vector<std::pair<long, long>>{{0, 2}, {100, 0}}) {
        JointRateWatch off(rate, window);
        off.restart(start, 0);
        EXPECT_FALSE(off.below_minimum(start + 1h, 0));
    }
}

}  // namespace
