#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "ground_motion/bounded_newton.h"

namespace ground_motion {
namespace {

constexpr double TOLERANCE = 1e-12;
constexpr int MAX_ITERATIONS = 100;

// ½ (x - m)' H (x - m) with H = [[h00, h01], [h01, h11]].
BoundedObjective quadratic(BoundedPoint m, double h00, double h01, double h11) {
    return [=](BoundedPoint x) -> std::optional<ValueAndGradient> {
        const double d0 = x[0] - m[0], d1 = x[1] - m[1];
        const double g0 = h00 * d0 + h01 * d1, g1 = h01 * d0 + h11 * d1;
        return ValueAndGradient{0.5 * (d0 * g0 + d1 * g1), {g0, g1}};
    };
}

TEST(BoundedNewton, QuadraticsReachTheirMinimumOverTheBounds) {
    const struct {
        const char* name;
        BoundedObjective objective;
        BoundedPoint start;
        BoundedPoint minimum;  // a coordinate of exactly 0 must be reached exactly
    } cases[] = {
        {"inside", quadratic({0.5, 2.0}, 2.0, 0.5, 1.0), {3.0, 0.0}, {0.5, 2.0}},
        // With x0 held at 0, x1 = 2 - 0.5·(0 - (-1))/1.
        {"on the edge x0 = 0", quadratic({-1.0, 2.0}, 2.0, 0.5, 1.0), {1.0, 1.0}, {0.0, 1.5}},
        {"on the edge x1 = 0, badly scaled", quadratic({3.0, -0.1}, 1e-3, 0.0, 1e4), {1.0, 1.0}, {3.0, 0.0}},
        {"in the corner", quadratic({-1.0, -1.0}, 1.0, 0.0, 1.0), {2.0, 5.0}, {0.0, 0.0}},
        // Strongly coupled: the Newton step from the start would leave the region along x0.
        {"coupled, on the edge", quadratic({-0.2, 1.0}, 1.0, 0.95, 1.0), {0.0, 3.0}, {0.0, 1.0 - 0.95 * 0.2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BoundedMinimum found = minimise_nonnegative(c.objective, c.start, TOLERANCE, MAX_ITERATIONS);
        EXPECT_EQ(found.outcome, BoundedOutcome::Converged);
        for (int k = 0; k < 2; ++k) {
            if (c.minimum[k] == 0.0) {
                EXPECT_EQ(found.point[k], 0.0);
            } else {
                EXPECT_NEAR(found.point[k], c.minimum[k], 1e-8);
            }
        }
    }
}

// -exp(-|x - (1, 1)|²): far from its well the curvature along the radius is negative, so the first
// Newton steps need the modified Hessian.
TEST(BoundedNewton, LeavesARegionOfNegativeCurvature) {
    const BoundedObjective well = [](BoundedPoint x) -> std::optional<ValueAndGradient> {
        const double d0 = x[0] - 1.0, d1 = x[1] - 1.0;
        const double e = std::exp(-(d0 * d0 + d1 * d1));
        return ValueAndGradient{-e, {2.0 * d0 * e, 2.0 * d1 * e}};
    };
    const BoundedMinimum found = minimise_nonnegative(well, {2.2, 0.1}, TOLERANCE, MAX_ITERATIONS);
    EXPECT_EQ(found.outcome, BoundedOutcome::Converged);
    EXPECT_NEAR(found.point[0], 1.0, 1e-6);
    EXPECT_NEAR(found.point[1], 1.0, 1e-6);
    EXPECT_NEAR(found.value, -1.0, 1e-12);
}

TEST(BoundedNewton, FailuresAreReported) {
    const BoundedObjective undefined_above_5 = [](BoundedPoint x) -> std::optional<ValueAndGradient> {
        if (x[0] > 5.0) return std::nullopt;
        return ValueAndGradient{x[0] * x[0] + x[1] * x[1], {2.0 * x[0], 2.0 * x[1]}};
    };
    EXPECT_EQ(minimise_nonnegative(undefined_above_5, {6.0, 1.0}, TOLERANCE, MAX_ITERATIONS).outcome,
              BoundedOutcome::UndefinedAtStart);

    // Unbounded below: -log(1 + x0) - log(1 + x1) falls for ever.
    const BoundedObjective unbounded = [](BoundedPoint x) -> std::optional<ValueAndGradient> {
        return ValueAndGradient{-std::log1p(x[0]) - std::log1p(x[1]),
                                {-1.0 / (1.0 + x[0]), -1.0 / (1.0 + x[1])}};
    };
    const BoundedMinimum found = minimise_nonnegative(unbounded, {1.0, 1.0}, TOLERANCE, 30);
    EXPECT_EQ(found.outcome, BoundedOutcome::IterationLimit);
    EXPECT_EQ(found.iterations, 30);
}

}  // namespace
}  // namespace ground_motion
