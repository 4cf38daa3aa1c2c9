/*
 * Writes station tables to xlsx workbooks: one general catalogue with a sheet per catalogued
 * event, and a separate workbook for a single event. Both use the same column list, in which each
 * column carries the function that writes its cell, so a change to that list changes both kinds of
 * workbook. Computed values are matched to the plan purely by position: `values[e][s]` belongs to
 * station `s` of event `e`. They must therefore be computed after the plan has its final event and
 * station order. Peaks arrive in g and are converted only as their cells are written.
 */
#include "catalogue_workbooks.h"

#include <algorithm>
#include <functional>
#include <string>

#include "xlsx_writer.h"

namespace fixture {

namespace {

// One column of an event sheet: its label and how a station row fills it.
struct Column {
    const char* label;
    double width;
    // Rows and columns count from 0. The function also picks the cell's type (text, number or
    // date), so the table writer needs no knowledge of the contents.
    std::function<void(XlsxSheet&, int row, int column, const EventPlan&, const StationPlan&,
                       const StationValues&)>
        write;
};

const char* network_code(Network network) { return network == Network::Ran ? "RAN" : "INGV"; }

// Builds a column for a number taken straight from the plan. `value` is a plain function pointer,
// so only lambdas without captures can be passed; it is copied into the stored function and stays
// valid after this call returns.
Column number_column(const char* label, double width, double (*value)(const EventPlan&, const StationPlan&)) {
    return Column{
        label, width,
        [value](XlsxSheet& sheet, int row, int column, const EventPlan& event, const StationPlan& station,
                const StationValues&) { sheet.number(row, column, value(event, station)); }};
}

// Builds a column for one component of one peak array. The pointer to member selects the array and
// `component` the entry, in the order 0 = EW, 1 = NS, 2 = UD, so the label given must name the
// same pair.
Column peak_column(const char* label, std::array<double, COMPONENT_COUNT> StationValues::*peaks,
                   std::size_t component) {
    return Column{label, 20.0,
                  [peaks, component](XlsxSheet& sheet, int row, int column, const EventPlan&,
                                     const StationPlan&, const StationValues& values) {
                      // Converts g to cm/s^2 to agree with the unit in the label: 0.05 g is
                      // written as 49.05.
                      sheet.number(row, column, (values.*peaks)[component] * CM_S2_PER_G);
                  }};
}

// Built once, on the first call, and shared afterwards. An entry's position in the list is its
// column in the sheet, so inserting one shifts all those after it.
const std::vector<Column>& catalogue_columns() {
    static const std::vector<Column> COLUMNS{
        Column{"Date", 20.0,
               [](XlsxSheet& sheet, int row, int column, const EventPlan& event, const StationPlan&,
                  const StationValues&) { sheet.date_time(row, column, event.origin); }},
        number_column("Duration Magnitude", 18.0,
                      [](const EventPlan& e, const StationPlan&) { return e.magnitude; }),
        number_column("Lat. Epi.", 10.0, [](const EventPlan& e, const StationPlan&) { return e.latitude; }),
        number_column("Long. Epi.", 10.0, [](const EventPlan& e, const StationPlan&) { return e.longitude; }),
        number_column("Depth (km)", 10.0, [](const EventPlan& e, const StationPlan&) { return e.depth_km; }),
        Column{"Station", 10.0,
               [](XlsxSheet& sheet, int row, int column, const EventPlan&, const StationPlan& station,
                  const StationValues&) { sheet.text(row, column, station.code); }},
        Column{"Network", 10.0,
               [](XlsxSheet& sheet, int row, int column, const EventPlan& event, const StationPlan&,
                  const StationValues&) { sheet.text(row, column, network_code(event.network)); }},
        number_column("Lat. Sta.", 10.0, [](const EventPlan&, const StationPlan& s) { return s.latitude; }),
        number_column("Long. Sta.", 10.0, [](const EventPlan&, const StationPlan& s) { return s.longitude; }),
        number_column("Epicentral Distance (km)", 24.0,
                      [](const EventPlan&, const StationPlan& s) { return s.distance_km; }),
        number_column("Sampling interval (s)", 20.0,
                      [](const EventPlan&, const StationPlan& s) { return s.dt_s; }),
        peak_column("PGA EW (cm/s^2)", &StationValues::pga_g, 0),
        peak_column("PGA NS (cm/s^2)", &StationValues::pga_g, 1),
        peak_column("PGA UD (cm/s^2)", &StationValues::pga_g, 2),
        peak_column("Sa(0.3 s) EW (cm/s^2)", &StationValues::sa03_g, 0),
        peak_column("Sa(0.3 s) NS (cm/s^2)", &StationValues::sa03_g, 1),
        peak_column("Sa(0.3 s) UD (cm/s^2)", &StationValues::sa03_g, 2),
        peak_column("Sa(1 s) EW (cm/s^2)", &StationValues::sa1_g, 0),
        peak_column("Sa(1 s) NS (cm/s^2)", &StationValues::sa1_g, 1),
        peak_column("Sa(1 s) UD (cm/s^2)", &StationValues::sa1_g, 2),
    };
    return COLUMNS;
}

// Needs at least one entry in `values` for each station, in the same order; the index is not
// checked. An event without stations gives a sheet with labels only.
void write_station_table(XlsxSheet& sheet, const std::vector<Column>& columns, const EventPlan& event,
                         const std::vector<StationValues>& values) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
        sheet.bold_text(0, static_cast<int>(c), columns[c].label);
        sheet.column_width(static_cast<int>(c), static_cast<int>(c), columns[c].width);
    }
    // Row 0 holds the labels, so station `s` goes to row `s + 1`: the first station, the nearest
    // one in a finished plan, lands on the sheet's second row.
    for (std::size_t s = 0; s < event.stations.size(); ++s) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            columns[c].write(sheet, static_cast<int>(s + 1), static_cast<int>(c), event, event.stations[s],
                             values[s]);
        }
    }
}

// Puts one line of text in each row of the first column, the first in bold as a title. The lines
// describe the layout and units produced by the code above, so they have to change along with it.
void write_readme(XlsxSheet& sheet) {
    static const char* const LINES[] = {
        "Orvala Sendrin area: strong-motion records of the largest magnitude events, 2023-2026",
        "One sheet per event, named by its origin time: YYYY-MM-DD_hh-mm-ss_UTC.",
        "Row 1 holds the column labels; each following row is one recording station.",
        "The event's date, duration magnitude, epicentre and depth are repeated on every row.",
        "PGA: peak ground acceleration of each component (EW, NS, UD), in cm/s^2.",
        "Sa(0.3 s), Sa(1 s): 5%-damped elastic spectral acceleration at 0.3 s and 1 s, in cm/s^2.",
        "Records and spectra of every station are in 3_Records/<event>/Stations, in g.",
    };
    sheet.column_width(0, 0, 100.0);
    int row = 0;
    for (const char* line : LINES) {
        if (row == 0) {
            sheet.bold_text(row++, 0, line);
        } else {
            sheet.text(row++, 0, line);
        }
    }
}

}  // namespace

void write_catalogue(const std::filesystem::path& path, const DatabasePlan& plan,
                     const DatabaseValues& values, std::time_t created) {
    XlsxWriter workbook(path, created);
    XlsxSheet readme = workbook.add_sheet("readme");
    write_readme(readme);
    // Sheets in time order, as the catalogue is kept.
    std::vector<std::size_t> order;
    // Collects indexes instead of sorting copies of the events, because the same index must still
    // find the event's entry in `values`. Uncatalogued events are left out here.
    for (std::size_t e = 0; e < plan.events.size(); ++e) {
        if (plan.events[e].in_catalogue()) order.push_back(e);
    }
    // Identifiers are zero-padded from year down to second, so comparing them as text gives time
    // order. The sort is needed because the plan keeps its awkward events after the ordinary ones,
    // whatever their dates.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return plan.events[a].identifier < plan.events[b].identifier;
    });
    for (const std::size_t e : order) {
        XlsxSheet sheet = workbook.add_sheet(plan.events[e].identifier);
        write_station_table(sheet, catalogue_columns(), plan.events[e], values[e]);
    }
    workbook.close();
}

// Does not look at `in_catalogue()`, so an uncatalogued event gets its own workbook like any
// other. Here `values` is the list for this one event, not the nested one that the catalogue
// takes.
void write_event_workbook(const std::filesystem::path& path, const EventPlan& event,
                          const std::vector<StationValues>& values, std::time_t created) {
    XlsxWriter workbook(path, created);
    XlsxSheet sheet = workbook.add_sheet("Stations");
    write_station_table(sheet, catalogue_columns(), event, values);
    workbook.close();
}

}  // namespace fixture
