#pragma once

#include <cstddef>
#include <vector>

namespace app {

// The most points a drawn series keeps.
inline constexpr std::size_t DISPLAY_POINT_LIMIT = 6000;

struct Series {
    std::vector<double> x;
    std::vector<double> y;
};

// Thins a series for drawing: every step-th point, the last one, and the points of the smallest and the
// largest y (not-a-number ignored, first occurrence), so peaks and spikes stay visible. Series of at
// most `limit` points come back whole. x and y have the same length.
Series display_series(const std::vector<double>& x, const std::vector<double>& y,
                      std::size_t limit = DISPLAY_POINT_LIMIT);

}  // namespace app
