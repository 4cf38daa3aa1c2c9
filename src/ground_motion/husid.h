#pragma once

#include <vector>

namespace ground_motion {

// Arias-intensity build-up of one record: the running sum of squared accelerations divided by its
// final value, rising from near 0 to 1; all zeros when the record carries no energy.
std::vector<double> husid_curve(const std::vector<double>& accelerations);

// The time at which an ascending Husid curve reaches `level`, linearly interpolated between samples.
// Below the first value it is the first time, above the last value the last time; on a flat stretch
// exactly at `level` the last sample of the stretch counts.
double time_at_level(const std::vector<double>& times, const std::vector<double>& husid, double level);

// Significant duration DS(5–95) = t95 − t5 in s: the Husid plot's legend, and with t75 the parameter
// table's D5–75 and D5–95 (intensity_measures), one definition for both.
struct SignificantDuration {
    double t5 = 0.0;
    double t95 = 0.0;
    double seconds() const { return t95 - t5; }
};
SignificantDuration significant_duration(const std::vector<double>& times, const std::vector<double>& husid);

}  // namespace ground_motion
