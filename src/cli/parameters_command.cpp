#include <array>
#include <cmath>

#include "cli/cached_events.h"
#include "cli/commands.h"
#include "cli/table.h"
#include "data_service/disk_cache.h"
#include "ground_motion/station_parameters.h"

namespace cli {
namespace {

using Measures = std::array<ground_motion::IntensityMeasures, 3>;

std::vector<std::string> parameter_columns() {
    std::vector<std::string> columns = {"event",      "station",                  "component",
                                        "magnitude",  "depth (km)",               "epicentral distance (km)",
                                        "hypocentral distance (km)"};
    for (const auto& column : ground_motion::parameter_columns()) columns.push_back(column.label);
    return columns;
}

// The page's parameter table of every station: the same analysis of each component record.
std::vector<Measures> station_measures(const data_service::Event& event) {
    std::vector<Measures> measures(event.stations.size());
    parallel_for(event.stations.size(), [&](std::size_t s) {
        for (std::size_t c = 0; c < data_service::COMPONENTS.size(); ++c) {
            measures[s][c] = ground_motion::analyse_component(event.records[s][c], event.stations[s].dt_s).measures;
        }
    });
    return measures;
}

void append_rows(Table& table, const data_service::Event& event) {
    const std::vector<Measures> measures = station_measures(event);
    for (std::size_t s = 0; s < event.stations.size(); ++s) {
        const data_service::Station& station = event.stations[s];
        const double hypocentral = std::hypot(station.distance_km, event.depth_km);
        for (std::size_t c = 0; c < data_service::COMPONENTS.size(); ++c) {
            std::vector<Cell> row = {event.name,     station.name,        std::string(data_service::COMPONENTS[c]),
                                     event.magnitude, event.depth_km,     station.distance_km,
                                     hypocentral};
            for (const auto& column : ground_motion::parameter_columns()) row.emplace_back(column.value(measures[s][c]));
            table.rows.push_back(std::move(row));
        }
    }
}

}  // namespace

int run_parameters(const Arguments& arguments, const Context& context) {
    reject_processing_option(arguments.value("processing"));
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
    for (const std::string& name : names) append_rows(table, *load_cached_event(name, context.cache_root, magnitudes));
    write_output(format_table(table, format), output);
    return 0;
}

}  // namespace cli
