#include <optional>
#include <span>

#include "cli/cached_events.h"
#include "cli/commands.h"
#include "cli/table.h"
#include "data_service/disk_cache.h"
#include "ground_motion/period_order.h"
#include "ground_motion/response_spectrum.h"

namespace cli {
namespace {

constexpr int FILE_DAMPING_PERCENT = 5;
constexpr double PERCENT = 100.0;

// The columns the page's spectra export writes for the chosen damping: the computed spectra, and the
// spectrum file's beside them at 5 % (the chart then draws both); the file's alone by default.
std::vector<std::string> spectra_columns(const std::optional<int>& damping) {
    std::vector<std::string> columns = {"event", "station", "T (s)"};
    if (damping) {
        for (const char* c : data_service::COMPONENTS)
            columns.push_back(std::string(c) + " Sa " + std::to_string(*damping) + " % computed (g)");
    }
    if (!damping || *damping == FILE_DAMPING_PERCENT) {
        for (const char* c : data_service::COMPONENTS) columns.push_back(std::string(c) + " Sa 5 % file (g)");
    }
    return columns;
}

void append_station(Table& table, const data_service::Event& event, std::size_t s, const std::optional<int>& damping) {
    const auto& periods = event.periods[s];
    std::vector<std::vector<double>> computed;
    if (damping) {
        computed = ground_motion::response_spectra(std::span<const std::vector<double>>(event.records[s]),
                                                   event.stations[s].dt_s, periods, *damping / PERCENT);
    }
    const bool with_file = !damping || *damping == FILE_DAMPING_PERCENT;
    // The chart's order: ascending periods.
    for (const std::size_t i : ground_motion::ascending_period_order(periods)) {
        std::vector<Cell> row = {event.name, event.stations[s].name, periods[i]};
        for (const auto& values : computed) row.emplace_back(values.at(i));
        if (with_file) {
            for (const auto& values : event.spectra[s]) row.emplace_back(values.at(i));
        }
        table.rows.push_back(std::move(row));
    }
}

}  // namespace

int run_spectra(const Arguments& arguments, const Context& context) {
    const std::vector<std::string> named = event_arguments(arguments);
    if (named.size() != 1) throw UsageError("name one event");
    const std::optional<int> damping = damping_option(arguments.value("damping"));
    const Format format = format_option(arguments.value("format"));
    const auto output = output_option(arguments);
    const std::string name = cached_event_names(named, false, context.cache_root).front();

    const data_service::EventMagnitudes magnitudes =
        data_service::catalogue_event_magnitudes(data_service::cached_workbook_path(context.cache_root));
    const auto event = load_cached_event(name, context.cache_root, magnitudes);
    const std::optional<std::string> station = arguments.value("station");
    Table table{spectra_columns(damping), {}};
    bool found = false;
    for (std::size_t s = 0; s < event->stations.size(); ++s) {
        if (station && event->stations[s].name != *station) continue;
        found = true;
        append_station(table, *event, s, damping);
    }
    if (!found) throw UsageError("unknown station '" + station.value_or("") + "' in the event " + name);
    write_output(format_table(table, format), output);
    return 0;
}

}  // namespace cli
