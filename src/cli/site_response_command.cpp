/*
 * Prints a site-response summary for each station from the cached records, with its mean H/V curve
 * on request. The records are loaded grouped by station, one response is computed for each station
 * in output order, and the same list goes to the CSV or the JSON writer. A station without an
 * estimate keeps its place with empty or null values. Its note goes to standard error after the
 * table, so the table stays parseable, and the exit status is still 0.
 */
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>

#include "analysis/parameter_index.h"
#include "analysis/site_response.h"
#include "cli/commands.h"
#include "cli/table.h"

namespace cli {
namespace {

using OrderedJson = nlohmann::ordered_json;

// The order must match summary_cells, which fills the cells by position. json_text spells the same
// names out again as its keys, so a renamed column has to change in both places.
constexpr const char* SUMMARY_COLUMNS[] = {"station",        "f0_median", "sigma_ln_f0",
                                           "peak_frequency", "peak_hv",   "events"};
constexpr const char* CURVE_COLUMNS[] = {"frequency", "mean_hv", "minus_sigma_hv", "plus_sigma_hv"};

// The stations asked for, each once in the order given; none for every station of the cache.
std::optional<std::set<std::string>> station_selection(const std::vector<std::string>& named) {
    if (named.empty()) return std::nullopt;
    for (const std::string& code : named) {
        if (code.empty()) throw UsageError("--station needs a station code");
    }
    // The set serves only to select records and sorts its codes; run_site_response takes the
    // printed order from the named list instead.
    return std::set<std::string>(named.begin(), named.end());
}

// Records with an f0: the events a station's estimate rests on, or would with enough of them.
long long events_with_curve(const analysis::SiteResponse& response) {
    long long count = 0;
    // NaN marks an event without an f0: values of 1.2, NaN and 0.8 count as 2.
    for (const auto& event : response.events) count += std::isnan(event.f0_hz) ? 0 : 1;
    return count;
}

std::vector<Cell> summary_cells(const analysis::SiteResponse& response) {
    const auto& estimate = response.statistics.estimate;
    std::vector<Cell> cells = {response.station};
    if (estimate) {
        cells.insert(cells.end(), {estimate->f0_median_hz, estimate->sigma_ln_f0, estimate->peak_frequency_hz,
                                   estimate->peak_hv, static_cast<long long>(estimate->events)});
    } else {
        // Four empty cells hold the places of the f0 and peak columns, so that the count still
        // falls under events.
        cells.insert(cells.end(), {std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
                                   events_with_curve(response)});
    }
    return cells;
}

// CSV: one row per station, or with the curves one row per station and frequency of its mean curve (a
// station without an estimate keeps one row, its curve cells empty).
std::string csv_text(const std::vector<analysis::SiteResponse>& responses, bool curves) {
    Table table;
    for (const char* column : SUMMARY_COLUMNS) table.columns.emplace_back(column);
    if (curves) {
        for (const char* column : CURVE_COLUMNS) table.columns.emplace_back(column);
    }
    for (const analysis::SiteResponse& response : responses) {
        const std::vector<Cell> summary = summary_cells(response);
        const auto& estimate = response.statistics.estimate;
        if (!curves || !estimate) {
            table.rows.push_back(summary);
            // The summary has 6 cells and the header 10 once the curve columns are added; the
            // resize pads the row so that it stays as wide as the header.
            if (curves) table.rows.back().resize(table.columns.size());
            continue;
        }
        const auto& frequencies = response.statistics.frequencies_hz;
        for (std::size_t j = 0; j < frequencies.size(); ++j) {
            // The six summary cells repeat on each row, so 100 frequencies give 100 rows for the
            // station. The mean, lower and upper curves are read at the same index j and must be
            // at least as long as the frequencies.
            std::vector<Cell> row = summary;
            row.insert(row.end(),
                       {frequencies[j], estimate->mean_hv[j], estimate->lower_hv[j], estimate->upper_hv[j]});
            table.rows.push_back(std::move(row));
        }
    }
    return to_csv(table);
}

OrderedJson json_number(double value) {
    // JSON has no way to write NaN or infinity as a number, so they become null.
    return std::isfinite(value) ? OrderedJson(value) : OrderedJson(nullptr);
}

OrderedJson json_array(const std::vector<double>& values) {
    OrderedJson array = OrderedJson::array();
    for (const double v : values) array.push_back(json_number(v));
    return array;
}

// JSON: one object per station with the summary's keys; with the curves, arrays under the curve keys.
std::string json_text(const std::vector<analysis::SiteResponse>& responses, bool curves) {
    OrderedJson list = OrderedJson::array();
    for (const analysis::SiteResponse& response : responses) {
        const auto& estimate = response.statistics.estimate;
        OrderedJson object = OrderedJson::object();
        object["station"] = response.station;
        // Every key is written even without an estimate, so a reader finds the same keys for each
        // station and tests for null.
        object["f0_median"] = estimate ? json_number(estimate->f0_median_hz) : nullptr;
        object["sigma_ln_f0"] = estimate ? json_number(estimate->sigma_ln_f0) : nullptr;
        object["peak_frequency"] = estimate ? json_number(estimate->peak_frequency_hz) : nullptr;
        object["peak_hv"] = estimate ? json_number(estimate->peak_hv) : nullptr;
        object["events"] = estimate ? static_cast<long long>(estimate->events) : events_with_curve(response);
        if (curves) {
            const std::size_t width = response.statistics.frequencies_hz.size();
            // An absent curve is filled with NaN, which json_array turns into null: with 3
            // frequencies it prints as three nulls, the same length as the frequency array beside
            // it.
            const std::vector<double> absent(width, std::nan(""));
            object["frequency"] = json_array(response.statistics.frequencies_hz);
            object["mean_hv"] = json_array(estimate ? estimate->mean_hv : absent);
            object["minus_sigma_hv"] = json_array(estimate ? estimate->lower_hv : absent);
            object["plus_sigma_hv"] = json_array(estimate ? estimate->upper_hv : absent);
        }
        list.push_back(std::move(object));
    }
    return list.dump(1) + "\n";
}

}  // namespace

int run_site_response(const Arguments& arguments, const Context& context) {
    if (!arguments.positionals.empty())
        throw UsageError("unexpected argument '" + arguments.positionals.front() + "'");
    const std::vector<std::string> named = arguments.all_values("station");
    const std::optional<std::set<std::string>> selection = station_selection(named);
    const Format format = format_option(arguments.value("format"));
    const auto output = output_option(arguments);
    const bool curves = arguments.flag("curves");

    // An empty optional asks for every station, so the selection must not be replaced by an empty
    // set.
    auto records = analysis::hv_records_by_station(context.cache_root, selection);
    std::vector<std::string> stations;
    if (selection) {
        for (const std::string& code : named) {
            // Each code is checked before any response is computed, so one unknown station ends
            // the run with no table written.
            if (!records.contains(code))
                throw UsageError("unknown station '" + code +
                                 "': no whole cached event holds a record of it");
            // Repeats are dropped at their second appearance: A, B, A gives A, B.
            if (std::find(stations.begin(), stations.end(), code) == stations.end()) stations.push_back(code);
        }
    } else {
        for (const auto& [code, list] : records) stations.push_back(code);
        // An empty cache is not an error: the run goes on and writes a CSV header without rows, or
        // an empty JSON array.
        if (stations.empty())
            std::cerr << "site-response: no whole cached event holds a station record (fetch events first)\n";
    }

    std::vector<analysis::SiteResponse> responses;
    for (const std::string& code : stations)
        responses.push_back(analysis::site_response(code, records.at(code)));
    write_output(format == Format::Json ? json_text(responses, curves) : csv_text(responses, curves), output);
    // The notes come after the output is written, so a failure in writing it leaves them
    // unprinted.
    for (const analysis::SiteResponse& response : responses) {
        if (!response.statistics.estimate)
            std::cerr << "site-response: " << response.station << ": " << response.statistics.note << "\n";
    }
    return 0;
}

}  // namespace cli
