/*
 * Turns acceleration in g into velocity and displacement by repeated trapezoid integration and
 * removal of a straight line. integrate_record keeps both series, while peak_velocity_cm_s repeats
 * only the velocity half and keeps just its peak. The two share no code for this, so a change to
 * the arithmetic or its order in one must be made in the other to keep their results equal.
 */
#include "ground_motion/integration.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ground_motion {
namespace {

constexpr double CM_PER_M = 100.0;

}  // namespace

std::vector<double> cumulative_trapezoid(const std::vector<double>& values, double dt) {
    std::vector<double> integral(values.size(), 0.0);
    double sum = 0.0;
    for (std::size_t i = 1; i < values.size(); ++i) {
        // With values {0, 2, 4} and dt 0.5 the areas are 0.5 and 1.5, giving {0, 0.5, 2}.
        sum += 0.5 * dt * (values[i - 1] + values[i]);
        integral[i] = sum;
    }
    return integral;
}

std::vector<double> remove_linear_trend(std::vector<double> values) {
    const std::size_t n = values.size();
    if (n == 0) return values;
    // One sample has zero variance, so the slope below would be 0/0.
    if (n == 1) {
        values[0] = 0.0;
        return values;
    }
    // Least squares against centred indices: slope and intercept separate exactly.
    const double centre = 0.5 * static_cast<double>(n - 1);
    double mean = 0.0;
    for (const double v : values) mean += v;
    mean /= static_cast<double>(n);
    double covariance = 0.0;
    double variance = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i) - centre;
        covariance += x * (values[i] - mean);
        variance += x * x;
    }
    // For {1, 3, 8} the mean is 4, the covariance 7 and the variance 2, so the slope is 3.5 and
    // the residuals are {0.5, −1, 0.5}.
    const double slope = covariance / variance;
    for (std::size_t i = 0; i < n; ++i) values[i] -= mean + slope * (static_cast<double>(i) - centre);
    return values;
}

Motion integrate_record(const std::vector<double>& acceleration_g, double dt) {
    std::vector<double> acceleration_cm(acceleration_g.size());
    for (std::size_t i = 0; i < acceleration_g.size(); ++i)
        acceleration_cm[i] = acceleration_g[i] * STANDARD_GRAVITY * CM_PER_M;
    Motion motion;
    motion.velocity_cm_s = remove_linear_trend(cumulative_trapezoid(acceleration_cm, dt));
    // Integrates the velocity after its trend is removed: a slope left in it would become a
    // parabola, which subtracting a line cannot take out.
    motion.displacement_cm = remove_linear_trend(cumulative_trapezoid(motion.velocity_cm_s, dt));
    return motion;
}

// The same sums as integrate_record's velocity, in the same order, recomputed in each pass instead of
// kept: no array is allocated, and the result equals the peak of that velocity exactly.
double peak_velocity_cm_s(const std::vector<double>& acceleration_g, double dt) {
    const std::size_t n = acceleration_g.size();
    // Also keeps the read of sample 0 and the division by variance below valid.
    if (n < 2) return 0.0;
    // Replays the velocity series from the start on each call. The three passes depend on each
    // other: the slope needs the mean, and the peak needs both.
    const auto each_velocity = [&](auto&& visit) {
        double sum = 0.0;
        double previous = acceleration_g[0] * STANDARD_GRAVITY * CM_PER_M;
        // The starting zero counts in the mean and can itself be the peak once the trend is
        // subtracted.
        visit(std::size_t{0}, 0.0);
        for (std::size_t i = 1; i < n; ++i) {
            const double current = acceleration_g[i] * STANDARD_GRAVITY * CM_PER_M;
            sum += 0.5 * dt * (previous + current);
            previous = current;
            visit(i, sum);
        }
    };
    const double centre = 0.5 * static_cast<double>(n - 1);
    double mean = 0.0;
    each_velocity([&](std::size_t, double v) { mean += v; });
    mean /= static_cast<double>(n);
    double covariance = 0.0;
    double variance = 0.0;
    each_velocity([&](std::size_t i, double v) {
        const double x = static_cast<double>(i) - centre;
        covariance += x * (v - mean);
        variance += x * x;
    });
    const double slope = covariance / variance;
    double peak = 0.0;
    each_velocity([&](std::size_t i, double v) {
        peak = std::max(peak, std::abs(v - (mean + slope * (static_cast<double>(i) - centre))));
    });
    return peak;
}

}  // namespace ground_motion
