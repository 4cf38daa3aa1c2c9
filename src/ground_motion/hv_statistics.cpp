/*
 * Combines the H/V curves of one station's records into a mean curve with a one-sigma band, and
 * their f0 values into a median and spread. station_hv first checks each curve against the shared
 * grid, then collects the f0 values, then goes through the grid frequency by frequency, passing
 * the usable ratios to log_statistics. The check has to come first because the averaging pairs
 * ratios by index alone. An estimate is attached only if some frequency gathers MIN_SITE_EVENTS
 * ratios; otherwise the note is set.
 */
#include "ground_motion/hv_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/error.h"

namespace ground_motion {
namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// Mean and sample standard deviation (divisor n − 1) of the logarithms of `values`, two passes.
struct LogStatistics {
    double mean = NOT_A_NUMBER;
    double sigma = NOT_A_NUMBER;
};

// Values must be positive, as their logarithms are taken. A single value gives a mean but leaves
// sigma NaN, since the divisor would be zero. For {1, e²} the logarithms are 0 and 2, so the mean
// is 1 and sigma is √2.
LogStatistics log_statistics(const std::vector<double>& values) {
    LogStatistics statistics;
    if (values.empty()) return statistics;
    double sum = 0.0;
    for (const double v : values) sum += std::log(v);
    statistics.mean = sum / static_cast<double>(values.size());
    if (values.size() < 2) return statistics;
    double squares = 0.0;
    for (const double v : values) {
        const double deviation = std::log(v) - statistics.mean;
        squares += deviation * deviation;
    }
    statistics.sigma = std::sqrt(squares / static_cast<double>(values.size() - 1));
    return statistics;
}

// A zero ratio would put −infinity into the sum of logarithms and spoil the mean; NaN already
// fails the first comparison.
bool usable_ratio(double ratio) { return ratio > 0.0 && std::isfinite(ratio); }

void check_on_grid(const HvCurve& curve, std::size_t index) {
    const auto& grid = hv_grid_hz();
    const std::size_t count = curve.frequencies_hz.size();
    const std::string which =
        "Cannot compute the station's H/V: the curve of record " + std::to_string(index + 1);
    if (curve.ratios.size() != count) {
        throw viewer::Error(which + " has " + std::to_string(count) + " frequencies but " +
                            std::to_string(curve.ratios.size()) + " ratios.");
    }
    // The length test must precede std::equal, which would otherwise read past the end of the
    // grid. Frequencies are compared exactly, without tolerance.
    if (count > grid.size() ||
        !std::equal(curve.frequencies_hz.begin(), curve.frequencies_hz.end(), grid.begin())) {
        throw viewer::Error(which + " is not on the H/V frequency grid.");
    }
}

}  // namespace

StationHv station_hv(const std::vector<HvCurve>& records) {
    std::size_t width = 0;
    for (std::size_t r = 0; r < records.size(); ++r) {
        check_on_grid(records[r], r);
        width = std::max(width, records[r].frequencies_hz.size());
    }
    StationHv station;
    const auto& grid = hv_grid_hz();
    station.frequencies_hz.assign(grid.begin(), grid.begin() + static_cast<std::ptrdiff_t>(width));

    std::vector<double> f0s;
    for (const HvCurve& record : records) {
        const double f0 = hv_peak_frequency_hz(record);
        station.f0_hz.push_back(f0);
        if (!std::isnan(f0)) f0s.push_back(f0);
    }

    SiteEstimate estimate;
    estimate.counts.resize(width);
    estimate.mean_hv.assign(width, NOT_A_NUMBER);
    estimate.sigma_ln_hv.assign(width, NOT_A_NUMBER);
    estimate.lower_hv.assign(width, NOT_A_NUMBER);
    estimate.upper_hv.assign(width, NOT_A_NUMBER);
    estimate.peak_hv = NOT_A_NUMBER;
    estimate.peak_frequency_hz = NOT_A_NUMBER;
    std::vector<double> ratios;
    for (std::size_t j = 0; j < width; ++j) {
        ratios.clear();
        for (const HvCurve& record : records) {
            // A shorter curve drops out at the higher frequencies, so the count can differ from
            // one j to the next.
            if (j < record.ratios.size() && usable_ratio(record.ratios[j]))
                ratios.push_back(record.ratios[j]);
        }
        estimate.counts[j] = ratios.size();
        if (ratios.size() < MIN_SITE_EVENTS) continue;
        const LogStatistics statistics = log_statistics(ratios);
        estimate.mean_hv[j] = std::exp(statistics.mean);
        estimate.sigma_ln_hv[j] = statistics.sigma;
        // The band is symmetric in logarithms, not in the ratio: a mean of 2 with sigma ln 2 gives
        // 1 and 4.
        estimate.lower_hv[j] = std::exp(statistics.mean - statistics.sigma);
        estimate.upper_hv[j] = std::exp(statistics.mean + statistics.sigma);
        // The NaN test admits the first candidate, since a comparison with NaN is false; the
        // strict > then keeps the lower frequency on a tie.
        if (std::isnan(estimate.peak_hv) || estimate.mean_hv[j] > estimate.peak_hv) {
            estimate.peak_hv = estimate.mean_hv[j];
            estimate.peak_frequency_hz = station.frequencies_hz[j];
        }
    }
    // Every record with a ratio at the peak's frequency has an f0, so there are enough f0s too.
    if (std::isnan(estimate.peak_hv)) {
        station.note = TOO_FEW_EVENTS_TEXT;
        return station;
    }
    const LogStatistics f0_statistics = log_statistics(f0s);
    estimate.events = f0s.size();
    estimate.f0_median_hz = std::exp(f0_statistics.mean);
    estimate.sigma_ln_f0 = f0_statistics.sigma;
    station.estimate = std::move(estimate);
    return station;
}

}  // namespace ground_motion
