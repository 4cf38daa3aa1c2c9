/*
 * Answers a period with a text giving the interpolated Sa of every component. Malformed spectra
 * throw viewer::Error, while a period outside the data returns a sentence with the allowed limits.
 * Periods may come in any order: they are sorted once and every row is rearranged the same way
 * before interpolating.
 */
#include "app/figures/interpolate_sa.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/figures/period_order.h"
#include "common/error.h"
#include "common/number_format.h"

namespace app {
namespace {

constexpr int SA_DECIMALS = 6;

// Linear interpolation in ascending `x` at `at`, which lies within [x.front(), x.back()].
double interpolate(const std::vector<double>& x, const std::vector<double>& y, double at) {
    // Points past the last x not above `at`, so x[k + 1] is larger than x[k] even among duplicates
    // and the division is never by zero. For x = {0.1, 0.2, 0.4}, y = {1, 3, 2} and 0.3, k is 1,
    // the fraction 0.5 and the result 2.5.
    const auto above = std::upper_bound(x.begin(), x.end(), at);
    const auto k = static_cast<std::size_t>(std::distance(x.begin(), above)) - 1;
    // At the largest x there is no right neighbour to read.
    if (x[k] == at || k + 1 == x.size()) return y[k];
    const double fraction = (at - x[k]) / (x[k + 1] - x[k]);
    return y[k] + fraction * (y[k + 1] - y[k]);
}

}  // namespace

std::string interpolate_sa(const std::vector<double>& periods, const data_service::ComponentRows& spectra,
                           double period) {
    const std::size_t count = periods.size();
    if (count == 0) throw viewer::Error("The station has no spectrum.");
    // The rows are indexed below through `order`, which presumes equal lengths.
    for (const auto& row : spectra) {
        if (row.size() != count) throw viewer::Error("The station's spectrum has not one value per period.");
    }
    // Such a period has no place in an ascending order, on which the search relies.
    if (std::any_of(periods.begin(), periods.end(), [](double t) { return std::isnan(t); })) {
        throw viewer::Error("The station's spectrum holds a period that is not a number.");
    }

    const std::vector<std::size_t> order = ascending_period_order(periods);
    std::vector<double> sorted_periods(count);
    for (std::size_t i = 0; i < count; ++i) sorted_periods[i] = periods[order[i]];

    const double smallest = sorted_periods.front();
    const double largest = sorted_periods.back();
    // Written as a negation so that a `period` that is not a number is refused too.
    if (!(smallest <= period && period <= largest)) {
        return "T must be between " + viewer::format_general(smallest) + " and " +
               viewer::format_general(largest) + " s.";
    }

    std::string answer = "Sa at T = " + viewer::format_general(period) + " s";
    for (std::size_t c = 0; c < data_service::COMPONENTS.size(); ++c) {
        std::vector<double> sorted_values(count);
        for (std::size_t i = 0; i < count; ++i) sorted_values[i] = spectra[c][order[i]];
        answer += "\n";
        answer += data_service::COMPONENTS[c];
        answer += ": " +
                  viewer::format_fixed(interpolate(sorted_periods, sorted_values, period), SA_DECIMALS) +
                  " g";
    }
    return answer;
}

}  // namespace app
