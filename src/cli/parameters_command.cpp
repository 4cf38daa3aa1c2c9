#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "app/figures/engineering_figures.h"
#include "app/figures/station_analysis.h"
#include "cli/cached_events.h"
#include "cli/commands.h"
#include "cli/table.h"
#include "common/error.h"
#include "data_service/disk_cache.h"
#include "ground_motion/station_parameters.h"

namespace cli {
namespace {

// What a station's rows print: its three components' parameters and its rotated peaks (for each of
// rotated_parameter_keys(), RotD50 then RotD100).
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
    std::vector<std::string> columns = {"event",      "station",                  "component",
                                        "magnitude",  "depth (km)",               "epicentral distance (km)",
                                        "hypocentral distance (km)"};
    for (const auto& column : ground_motion::parameter_columns()) columns.push_back(column.label);
    for (const std::string& key : app::rotated_parameter_keys()) {
        for (const char* measure : app::ROTATED_COLUMNS) columns.push_back(rotated_label(key, measure));
    }
    return columns;
}

// The page's numbers of every station (its analysis, under `processing`). Each analysis is dropped once
// its numbers are taken: its series and spectra are not printed.
std::vector<StationValues> station_values(const data_service::Event& event, const app::Processing& processing) {
    std::vector<StationValues> values(event.stations.size());
    parallel_for(event.stations.size(), [&](std::size_t s) {
        try {
            const app::StationAnalysis analysis(event, s, processing);
            values[s].measures = analysis.measures();
            for (const std::string& key : app::rotated_parameter_keys()) {
                for (const double value : app::rotated_values(analysis, key)) values[s].rotated.push_back(value);
            }
        } catch (const std::invalid_argument& unsuitable) {
            throw viewer::Error(event.name + ", station " + event.stations[s].name + ": " + unsuitable.what());
        }
    });
    return values;
}

void append_rows(Table& table, const data_service::Event& event, const app::Processing& processing) {
    const std::vector<StationValues> values = station_values(event, processing);
    for (std::size_t s = 0; s < event.stations.size(); ++s) {
        const data_service::Station& station = event.stations[s];
        const double hypocentral = std::hypot(station.distance_km, event.depth_km);
        for (std::size_t c = 0; c < data_service::COMPONENTS.size(); ++c) {
            std::vector<Cell> row = {event.name,     station.name,        std::string(data_service::COMPONENTS[c]),
                                     event.magnitude, event.depth_km,     station.distance_km,
                                     hypocentral};
            for (const auto& column : ground_motion::parameter_columns())
                row.emplace_back(column.value(values[s].measures[c]));
            // The station's horizontal measures, the same on each of its rows.
            for (const double value : values[s].rotated) row.emplace_back(value);
            table.rows.push_back(std::move(row));
        }
    }
}

}  // namespace

int run_parameters(const Arguments& arguments, const Context& context) {
    const app::Processing processing = processing_option(arguments.value("processing"));
    const Format format = format_option(arguments.value("format"));
    const auto output = output_option(arguments);
    const bool all_cached = arguments.flag("all-cached");
    const std::vector<std::string> named = event_arguments(arguments);
    if (all_cached == !named.empty()) throw UsageError("name the events, or give --all-cached");
    const std::vector<std::string> names = cached_event_names(named, all_cached, context.cache_root);

    const data_service::EventMagnitudes magnitudes =
        data_service::catalogue_event_magnitudes(data_service::cached_workbook_path(context.cache_root));
    Table table{parameter_columns(), {}};
    // One event in memory at a time: a whole cache may not fit.
    for (const std::string& name : names) {
        append_rows(table, *load_cached_event(name, context.cache_root, magnitudes), processing);
    }
    write_output(format_table(table, format), output);
    return 0;
}

}  // namespace cli
