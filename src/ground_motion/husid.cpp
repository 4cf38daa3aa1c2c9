/*
 * Accumulates squared samples into a curve scaled by its own total, then reads times off that
 * curve at chosen levels. The significant duration is two such readings, at 5% and 95%, and both
 * rely on the curve never falling.
 */
#include "ground_motion/husid.h"

#include <algorithm>

#include "common/error.h"

namespace ground_motion {
namespace {

constexpr double LOWER_LEVEL = 0.05;
constexpr double UPPER_LEVEL = 0.95;

}  // namespace

std::vector<double> husid_curve(const std::vector<double>& accelerations) {
    std::vector<double> curve(accelerations.size());
    double energy = 0.0;
    for (std::size_t i = 0; i < accelerations.size(); ++i) {
        energy += accelerations[i] * accelerations[i];
        curve[i] = energy;
    }
    // A zero total would turn the division below into NaN.
    if (curve.empty() || curve.back() == 0.0) {
        std::fill(curve.begin(), curve.end(), 0.0);
        return curve;
    }
    const double total = curve.back();
    for (double& value : curve) value /= total;
    return curve;
}

double time_at_level(const std::vector<double>& times, const std::vector<double>& husid, double level) {
    if (times.size() != husid.size()) throw viewer::Error("A Husid curve has not one value per sample time.");
    if (times.empty()) return 0.0;
    // The last sample not above the level; the curve never falls, so a binary search finds it.
    const auto above = std::upper_bound(husid.begin(), husid.end(), level);
    if (above == husid.begin()) return times.front();
    const auto k = static_cast<std::size_t>(std::distance(husid.begin(), above)) - 1;
    if (husid[k] == level || k + 1 == husid.size()) return times[k];
    // The divisor is above zero, since husid[k] is below the level and husid[k + 1] above it.
    // Values 0.2 and 0.6 at 1.0 s and 1.5 s put level 0.3 at fraction 0.25, so 1.125 s.
    const double fraction = (level - husid[k]) / (husid[k + 1] - husid[k]);
    return times[k] + fraction * (times[k + 1] - times[k]);
}

SignificantDuration significant_duration(const std::vector<double>& times, const std::vector<double>& husid) {
    return {time_at_level(times, husid, LOWER_LEVEL), time_at_level(times, husid, UPPER_LEVEL)};
}

}  // namespace ground_motion
