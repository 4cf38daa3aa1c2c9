#pragma once

#include <vector>

namespace ground_motion {

// Standard gravity in m/s².
inline constexpr double STANDARD_GRAVITY = 9.80665;

// Running trapezoid integral of samples spaced `dt` apart, starting at 0 (same length as the input).
std::vector<double> cumulative_trapezoid(const std::vector<double>& values, double dt);

// The values less their least-squares straight line against the sample index.
std::vector<double> remove_linear_trend(std::vector<double> values);

// Velocity in cm/s and displacement in cm of a record of accelerations in g: trapezoid integration,
// each result less its linear trend, so a small baseline offset does not grow into a drift.
struct Motion {
    std::vector<double> velocity_cm_s;
    std::vector<double> displacement_cm;
};
Motion integrate_record(const std::vector<double>& acceleration_g, double dt);
// The largest |velocity| of integrate_record (cm/s), as the PGV of intensity_measures takes it, without
// building the record's motion.
double peak_velocity_cm_s(const std::vector<double>& acceleration_g, double dt);

}  // namespace ground_motion
