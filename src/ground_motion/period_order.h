#pragma once

#include <cstddef>
#include <vector>

namespace ground_motion {

// The positions of `periods` in ascending order, equal periods in file order and periods that are not
// a number last (a plain "<" is no valid ordering once a NaN is among the values).
std::vector<std::size_t> ascending_period_order(const std::vector<double>& periods);

}  // namespace ground_motion
