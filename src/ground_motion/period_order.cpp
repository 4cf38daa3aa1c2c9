/*
 * Sorts positions instead of the periods themselves, with a comparison that stays a valid ordering
 * when NaNs are present.
 */
#include "ground_motion/period_order.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ground_motion {

std::vector<std::size_t> ascending_period_order(const std::vector<double>& periods) {
    std::vector<std::size_t> order(periods.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const bool a_missing = std::isnan(periods[a]);
        const bool b_missing = std::isnan(periods[b]);
        // Two NaNs compare false both ways and so count as equal; {NaN, 2, 1} gives {2, 1, 0}.
        if (a_missing || b_missing) return !a_missing && b_missing;
        return periods[a] < periods[b];
    });
    return order;
}

}  // namespace ground_motion
