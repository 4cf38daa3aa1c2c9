#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "analysis/station_analysis.h"
#include "cli/cached_events.h"
#include "cli/commands.h"
#include "cli/left_out_stations.h"
#include "cli/table.h"
#include "common/error.h"
#include "data_service/disk_cache.h"
#include "ground_motion/station_parameters.h"

namespace cli {
namespace {

constexpr const char* PROCESSING_COLUMN = "processing";

// What a station's rows print: its three components' parameters and its rotated peaks (for each of
// analysis::rotated_parameter_keys(), RotD50 then RotD100).
struct StationValues {
    std::array<ground_motion::IntensityMeasures, data_service::COMPONENTS.size()> measures;
    std::vector<double> rotated;
};

// The page's label of a parameter with the rotated measure in it: "PGA (g)" and "RotD50" give
// "PGA RotD50 (g)".
std::string rotated_label(const std::string& key, const char* measure) {
    for (const auto& column : ground_motion::parameter_columns()) {
        if (column.key != key) continue;
        const std::string label = column.label;
        const std::size_t unit = label.find(" (");
        return unit == std::string::npos ? label + " " + measure
                                         : label.substr(0, unit) + " " + measure + label.substr(unit);
    }
    throw std::logic_error("no parameter column '" + key + "'");
}

std::vector<std::string> parameter_columns() {
    std::vector<std::string> columns = {"event",
                                        "station",
                                        "component",
                                        "magnitude",
                                        "depth (km)",
                                        "epicentral distance (km)",
                                        "hypocentral distance (km)"};
    for (const auto& column : ground_motion::parameter_columns()) columns.push_back(column.label);
    for (const std::string& key : analysis::rotated_parameter_keys()) {
        for (const char* measure : analysis::ROTATED_COLUMNS) columns.push_back(rotated_label(key, measure));
    }
    // Last, so that the columns before it keep their places: the processing the values were computed
    // under, in the option's own form. A column rather than a comment line, which the CSV readers of
    // pandas and R would take for a row unless told otherwise.
    columns.push_back(PROCESSING_COLUMN);
    return columns;
}

// The page's numbers of the stations `included` (its analysis, under `processing`). Each analysis is
// dropped once its numbers are taken: its series and spectra are not printed.
std::vector<StationValues> station_values(const data_service::Event& event,
                                          const std::vector<std::size_t>& included,
                                          const analysis::Processing& processing) {
    std::vector<StationValues> values(included.size());
    parallel_for(included.size(), [&](std::size_t k) {
        const std::size_t s = included[k];
        try {
            const analysis::StationAnalysis analysis(event, s, processing);
            values[k].measures = analysis.measures();
            for (const std::string& key : analysis::rotated_parameter_keys()) {
                for (const double value : analysis::rotated_values(analysis, key))
                    values[k].rotated.push_back(value);
            }
        } catch (const std::invalid_argument& unsuitable) {
            throw viewer::Error(event.name + ", station " + event.stations[s].name + ": " +
                                unsuitable.what());
        }
    });
    return values;
}

// The rows of the event's stations that `processing` suits; the others are added to `left_out`.
void append_rows(Table& table, const data_service::Event& event, const analysis::Processing& processing,
                 std::vector<LeftOutStation>& left_out) {
    std::vector<std::size_t> included;
    for (std::size_t s = 0; s < event.stations.size(); ++s) {
        if (auto reason = unsuited_processing(event, s, processing)) {
            left_out.push_back({event.name, event.stations[s].name, std::move(*reason)});
        } else {
            included.push_back(s);
        }
    }
    const std::vector<StationValues> values = station_values(event, included, processing);
    const std::string processing_name = processing_text(processing);
    for (std::size_t k = 0; k < included.size(); ++k) {
        const data_service::Station& station = event.stations[included[k]];
        const double hypocentral = std::hypot(station.distance_km, event.depth_km);
        for (std::size_t c = 0; c < data_service::COMPONENTS.size(); ++c) {
            std::vector<Cell> row = {
                event.name,      station.name,   std::string(data_service::COMPONENTS[c]),
                event.magnitude, event.depth_km, station.distance_km,
                hypocentral};
            for (const auto& column : ground_motion::parameter_columns())
                row.emplace_back(column.value(values[k].measures[c]));
            // The station's horizontal measures, the same on each of its rows.
            for (const double value : values[k].rotated) row.emplace_back(value);
            row.emplace_back(processing_name);
            table.rows.push_back(std::move(row));
        }
    }
}

}  // namespace

int run_parameters(const Arguments& arguments, const Context& context) {
    const analysis::Processing processing = processing_option(arguments.value("processing"));
    const Format format = format_option(arguments.value("format"));
    const auto output = output_option(arguments);
    const bool all_cached = arguments.flag("all-cached");
    const std::vector<std::string> named = event_arguments(arguments);
    if (all_cached == !named.empty()) throw UsageError("name the events, or give --all-cached");
    const std::vector<std::string> names = cached_event_names(named, all_cached, context.cache_root);

    const data_service::EventMagnitudes magnitudes =
        data_service::catalogue_event_magnitudes(data_service::cached_workbook_path(context.cache_root));
    Table table{parameter_columns(), {}};
    std::vector<LeftOutStation> left_out;
    // One event in memory at a time: a whole cache may not fit.
    for (const std::string& name : names) {
        append_rows(table, *load_cached_event(name, context.cache_root, magnitudes), processing, left_out);
    }
    write_output(format_table(table, format), output);
    report_left_out("parameters", left_out);
    return left_out.empty() ? 0 : 1;
}

}  // namespace cli
