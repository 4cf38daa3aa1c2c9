#pragma once

#include <nlohmann/json.hpp>
#include <vector>

namespace app {

// Drawn values travel to the page as JSON numbers. Rounded to a decimal grid far finer than a pixel,
// they print in a few digits instead of seventeen, which keeps a station change well under a megabyte.
// Values that are not numbers become null, which the charts show as gaps.
nlohmann::json plot_array(const std::vector<double>& values, int decimals);

// Decimals that keep `significant` digits of a series whose largest magnitude is `peak`.
int decimals_for_peak(double peak, int significant);

}  // namespace app
