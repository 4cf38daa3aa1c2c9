/*
 * Reduces a long curve to fewer points by choosing indices first and copying x and y afterwards,
 * so the two stay paired. Evenly strided indices are merged in order with the last index and those
 * of the extremes.
 */
#include "app/figures/display_series.h"

#include <algorithm>
#include <cmath>

#include "common/error.h"

namespace app {

Series display_series(const std::vector<double>& x, const std::vector<double>& y, std::size_t limit) {
    if (x.size() != y.size()) throw viewer::Error("A drawn series has not one x value per y value.");
    const std::size_t size = y.size();
    if (size <= limit) return {x, y};

    // Rounded up: 13000 points with a limit of 6000 give (13000 + 5999) / 6000 = 3, hence 4334
    // strided points.
    const std::size_t step = std::max<std::size_t>(1, (size + limit - 1) / limit);
    // An index equal to size means none found yet, and stays so when every y is not-a-number.
    std::size_t smallest = size;
    std::size_t largest = size;
    for (std::size_t i = 0; i < size; ++i) {
        const double value = y[i];
        if (std::isnan(value)) continue;
        if (smallest == size || value < y[smallest]) smallest = i;
        if (largest == size || value > y[largest]) largest = i;
    }
    // The strided indices are already in order: the last index and the extremes are merged into them.
    std::vector<std::size_t> extra{size - 1};
    if (smallest != size) extra.push_back(smallest);
    if (largest != size) extra.push_back(largest);
    std::sort(extra.begin(), extra.end());

    std::vector<std::size_t> kept;
    kept.reserve(size / step + 1 + extra.size());
    for (std::size_t i = 0; i < size; i += step) kept.push_back(i);
    const auto strided_end = static_cast<std::ptrdiff_t>(kept.size());
    kept.insert(kept.end(), extra.begin(), extra.end());
    std::inplace_merge(kept.begin(), kept.begin() + strided_end, kept.end());
    // An extreme can fall on a stride or be the last point; without this it would be kept twice.
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());

    Series reduced;
    reduced.x.reserve(kept.size());
    reduced.y.reserve(kept.size());
    for (const std::size_t i : kept) {
        reduced.x.push_back(x[i]);
        reduced.y.push_back(y[i]);
    }
    return reduced;
}

}  // namespace app
