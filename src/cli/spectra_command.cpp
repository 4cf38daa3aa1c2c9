/*
 * Runs the spectra command: it turns the response spectra of one cached event into a table with
 * one row per station and period, and writes it as CSV or JSON. run_spectra reads the options into
 * one ChartChoices, which then drives the headers, the suitability check and the values alike.
 * Stations whose data do not suit the chosen processing are collected with a reason, reported
 * after the table is written, and turn the exit code into 1.
 */
#include <array>
#include <optional>

#include "analysis/spectra_table.h"
#include "analysis/station_analysis.h"
#include "cli/cached_events.h"
#include "cli/commands.h"
#include "cli/left_out_stations.h"
#include "cli/table.h"
#include "data_service/disk_cache.h"

namespace cli {
namespace {

struct MeasureName {
    const char* option;  // the --measure value
    analysis::HorizontalMeasure measure;
};
constexpr std::array<MeasureName, 4> MEASURES = {
    {{"as-recorded", analysis::HorizontalMeasure::AsRecorded},
     {"rotd50", analysis::HorizontalMeasure::RotD50},
     {"rotd100", analysis::HorizontalMeasure::RotD100},
     {"rotd50-rotd100", analysis::HorizontalMeasure::RotD50AndRotD100}}};

// Without the option the result is AsRecorded. The match is exact, so "rotd50" is accepted while
// "RotD50" raises the usage error.
analysis::HorizontalMeasure measure_option(const std::optional<std::string>& text) {
    if (!text) return analysis::HorizontalMeasure::AsRecorded;
    for (const MeasureName& entry : MEASURES) {
        if (*text == entry.option) return entry.measure;
    }
    throw UsageError("--measure is as-recorded, rotd50, rotd100 or rotd50-rotd100, not '" + *text + "'");
}

// The page's spectra export of one station, after the event and station columns.
void append_station(Table& table, const data_service::Event& event, std::size_t s,
                    const analysis::ChartChoices& choices) {
    const analysis::StationAnalysis analysis(event, s, choices.processing);
    const analysis::SpectraTable spectra = analysis::spectra_table(event, s, analysis, choices);
    for (std::size_t i = 0; i < spectra.periods_s.size(); ++i) {
        std::vector<Cell> row = {event.name, event.stations[s].name, spectra.periods_s[i]};
        // at() throws if a column is shorter than the period list, so a mismatch cannot yield a
        // shifted row.
        for (const auto& column : spectra.columns) row.emplace_back(column.at(i));
        table.rows.push_back(std::move(row));
    }
}

}  // namespace

int run_spectra(const Arguments& arguments, const Context& context) {
    const std::vector<std::string> named = event_arguments(arguments);
    if (named.size() != 1) throw UsageError("name one event");
    analysis::ChartChoices choices;
    choices.damping = damping_option(arguments.value("damping"));
    // A wrong measure is raised here, before the event is loaded.
    choices.measure = measure_option(arguments.value("measure"));
    choices.processing = processing_option(arguments.value("processing"));
    const Format format = format_option(arguments.value("format"));
    const auto output = output_option(arguments);
    const std::string name = cached_event_names(named, false, context.cache_root).front();

    const data_service::EventMagnitudes magnitudes =
        data_service::catalogue_event_magnitudes(data_service::cached_workbook_path(context.cache_root));
    const auto event = load_cached_event(name, context.cache_root, magnitudes);
    const std::optional<std::string> station = arguments.value("station");
    Table table{{"event", "station", analysis::SPECTRA_PERIOD_HEADER}, {}};
    // These headers and the cells from append_station depend on the same choices and must keep the
    // same order, or values land under the wrong header.
    for (std::string& header : analysis::spectra_headers(choices)) table.columns.push_back(std::move(header));
    std::vector<LeftOutStation> left_out;
    bool found = false;
    for (std::size_t s = 0; s < event->stations.size(); ++s) {
        if (station && event->stations[s].name != *station) continue;
        // Set before the suitability check, so a named station that gets left out is reported with
        // its reason and not as unknown.
        found = true;
        if (auto reason = unsuited_processing(*event, s, choices.processing)) {
            left_out.push_back({event->name, event->stations[s].name, std::move(*reason)});
            continue;
        }
        append_station(table, *event, s, choices);
    }
    if (!found) throw UsageError("unknown station '" + station.value_or("") + "' in the event " + name);
    write_output(format_table(table, format), output);
    report_left_out("spectra", left_out);
    // The table has been written by now; 1 tells a script that it lacks at least one matching
    // station.
    return left_out.empty() ? 0 : 1;
}

}  // namespace cli
