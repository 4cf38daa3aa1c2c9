/*
 * Reads Sa off a station's tabulated spectrum at a period that need not be in the table. Both
 * public functions first sort and check the spectrum, then test the range, and only then
 * interpolate each component; interpolate relies on that order because it makes no checks of its
 * own. They differ in the result: one gives display text, the other plain numbers or none.
 */
#include "analysis/sa_at_period.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "common/error.h"
#include "common/number_format.h"
#include "ground_motion/period_order.h"

namespace analysis {
namespace {

constexpr int SA_DECIMALS = 6;

// Linear interpolation in ascending `x` at `at`, which lies within [x.front(), x.back()].
double interpolate(const std::vector<double>& x, const std::vector<double>& y, double at) {
    // upper_bound finds the first period greater than `at`, so k is the last one not above it.
    // With x = {0.1, 0.2, 0.4} and at = 0.3 it stops at index 2, k is 1, the fraction is 0.5 and
    // the result lies midway between y[1] and y[2]. An `at` below x.front() would make k wrap
    // around.
    const auto above = std::upper_bound(x.begin(), x.end(), at);
    const auto k = static_cast<std::size_t>(std::distance(x.begin(), above)) - 1;
    // At the last period there is no x[k + 1] to read, so its value is returned directly. Repeated
    // periods cannot cause a division by zero, since x[k + 1] is strictly greater than `at`.
    if (x[k] == at || k + 1 == x.size()) return y[k];
    const double fraction = (at - x[k]) / (x[k + 1] - x[k]);
    return y[k] + fraction * (y[k + 1] - y[k]);
}

// A station's spectrum in ascending period order, checked for interpolation.
struct SortedSpectrum {
    std::vector<double> periods;
    data_service::ComponentRows values;
};

// Throws viewer::Error on an empty spectrum, a row of the wrong length or a NaN period, so later
// code may use front(), back() and shared indices unchecked.
SortedSpectrum sorted_spectrum(const std::vector<double>& periods,
                               const data_service::ComponentRows& spectra) {
    const std::size_t count = periods.size();
    if (count == 0) throw viewer::Error("The station has no spectrum.");
    for (const auto& row : spectra) {
        if (row.size() != count) throw viewer::Error("The station's spectrum has not one value per period.");
    }
    // NaN compares false with everything, which would leave neither the sort nor the binary search
    // a valid order.
    if (std::any_of(periods.begin(), periods.end(), [](double t) { return std::isnan(t); })) {
        throw viewer::Error("The station's spectrum holds a period that is not a number.");
    }
    const std::vector<std::size_t> order = ground_motion::ascending_period_order(periods);
    SortedSpectrum sorted;
    sorted.periods.resize(count);
    for (std::size_t i = 0; i < count; ++i) sorted.periods[i] = periods[order[i]];
    for (std::size_t c = 0; c < spectra.size(); ++c) {
        sorted.values[c].resize(count);
        // Values follow the same permutation as the periods, which keeps each pair together.
        for (std::size_t i = 0; i < count; ++i) sorted.values[c][i] = spectra[c][order[i]];
    }
    return sorted;
}

// Both ends count as inside. A NaN period fails the comparisons and is treated as out of range.
bool within(const SortedSpectrum& spectrum, double period) {
    return spectrum.periods.front() <= period && period <= spectrum.periods.back();
}

}  // namespace

std::string interpolate_sa(const std::vector<double>& periods, const data_service::ComponentRows& spectra,
                           double period) {
    const SortedSpectrum spectrum = sorted_spectrum(periods, spectra);
    if (!within(spectrum, period)) {
        return "T must be between " + viewer::format_general(spectrum.periods.front()) + " and " +
               viewer::format_general(spectrum.periods.back()) + " s.";
    }

    std::string answer = "Sa at T = " + viewer::format_general(period) + " s";
    for (std::size_t c = 0; c < data_service::COMPONENTS.size(); ++c) {
        answer += "\n";
        answer += data_service::COMPONENTS[c];
        answer +=
            ": " +
            viewer::format_fixed(interpolate(spectrum.periods, spectrum.values[c], period), SA_DECIMALS) +
            " g";
    }
    return answer;
}

std::optional<std::array<double, 3>> sa_at_period(const std::vector<double>& periods,
                                                  const data_service::ComponentRows& spectra, double period) {
    const SortedSpectrum spectrum = sorted_spectrum(periods, spectra);
    if (!within(spectrum, period)) return std::nullopt;
    std::array<double, 3> values{};
    for (std::size_t c = 0; c < values.size(); ++c)
        values[c] = interpolate(spectrum.periods, spectrum.values[c], period);
    return values;
}

}  // namespace analysis
