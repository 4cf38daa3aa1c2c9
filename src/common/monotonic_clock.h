#pragma once

#include <functional>

namespace viewer {

// Seconds on a clock that never goes backwards and ignores wall-clock changes.
double monotonic_seconds();

// Replaces the clock (tests of throttles and deadlines); an empty function restores the real one.
void set_monotonic_clock(std::function<double()> clock);

}  // namespace viewer
