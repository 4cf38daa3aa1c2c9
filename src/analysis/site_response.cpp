/*
 * Turns a station's per-event Fourier records into H/V curves, passes those curves to the
 * statistics, and formats the result as a summary line or a table. The current event is looked up
 * only after the statistics are computed, so a current record that is not among the given ones
 * never influences them. The summary and the table both depend on whether the statistics hold an
 * estimate.
 */
#include "analysis/site_response.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/number_format.h"

namespace analysis {
namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
constexpr int F0_DECIMALS = 2;
constexpr int SIGMA_DECIMALS = 2;
constexpr int PEAK_DECIMALS = 1;

SiteResponseEvent event_curve(const StationHvRecord& record) {
    // The 0.0 is a placeholder until the peak frequency is read from the finished curve on the
    // next statement.
    SiteResponseEvent event{record.event_id, record.origin_time, ground_motion::hv_curve(record.components),
                            0.0};
    event.f0_hz = ground_motion::hv_peak_frequency_hz(event.curve);
    return event;
}

}  // namespace

SiteResponse site_response(std::string station, const std::vector<StationHvRecord>& records,
                           const std::optional<StationHvRecord>& current) {
    SiteResponse response;
    response.station = std::move(station);
    std::vector<ground_motion::HvCurve> curves;
    curves.reserve(records.size());
    for (const StationHvRecord& record : records) {
        response.events.push_back(event_curve(record));
        // The statistics take bare curves, so each is copied out while the event keeps its own for
        // drawing.
        curves.push_back(response.events.back().curve);
    }
    response.statistics = ground_motion::station_hv(curves);
    if (current) {
        // Events are matched by identifier. A match reuses the curve already computed from the
        // given records, and the components in `current` are then not used.
        const auto found =
            std::find_if(response.events.begin(), response.events.end(),
                         [&](const SiteResponseEvent& e) { return e.event_id == current->event_id; });
        response.current_in_statistics = found != response.events.end();
        response.current = response.current_in_statistics ? *found : event_curve(*current);
    }
    return response;
}

std::string site_response_summary(const SiteResponse& response) {
    const auto& estimate = response.statistics.estimate;
    // Without an estimate the note is the whole summary; the fields below must not be read.
    if (!estimate) return response.statistics.note;
    return "f0 = " + viewer::format_fixed(estimate->f0_median_hz, F0_DECIMALS) +
           " Hz (σ ln = " + viewer::format_fixed(estimate->sigma_ln_f0, SIGMA_DECIMALS) + ") from " +
           std::to_string(estimate->events) + " events, peak H/V " +
           viewer::format_fixed(estimate->peak_hv, PEAK_DECIMALS);
}

// Headers and columns are built in step: frequencies, three estimate curves, then one column per
// event, so two events give six of each. Each column is brought to the number of frequencies.
SiteResponseColumns site_response_columns(const SiteResponse& response) {
    const std::vector<double>& frequencies = response.statistics.frequencies_hz;
    const std::size_t rows = frequencies.size();
    SiteResponseColumns table;
    table.headers = {"f (Hz)", "mean H/V", "mean H/V -1 sigma", "mean H/V +1 sigma"};
    table.columns.push_back(frequencies);
    const auto& estimate = response.statistics.estimate;
    // The member order must follow the headers above: mean, minus one sigma, plus one sigma.
    for (const auto member : {&ground_motion::SiteEstimate::mean_hv, &ground_motion::SiteEstimate::lower_hv,
                              &ground_motion::SiteEstimate::upper_hv}) {
        // Without an estimate the three columns stay in place, filled with NaN, so the event
        // columns keep their positions.
        table.columns.push_back(estimate ? (*estimate).*member : std::vector<double>(rows, NOT_A_NUMBER));
    }
    for (const SiteResponseEvent& event : response.events) {
        table.headers.push_back("H/V " + event.event_id);
        std::vector<double> column = event.curve.ratios;
        // Pads a shorter curve with NaN at its end and cuts a longer one; a curve without ratios
        // becomes NaN throughout.
        column.resize(rows, NOT_A_NUMBER);
        table.columns.push_back(std::move(column));
    }
    return table;
}

}  // namespace analysis
