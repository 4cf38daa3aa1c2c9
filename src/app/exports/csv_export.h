#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/controls/chart_controls.h"
#include "app/selection/event_cache.h"
#include "web/http_server.h"

// Tables of what the charts show for one station, as CSV: records in the chosen quantity, spectra at
// the chosen damping, Fourier spectra (raw or smoothed) and the ground-motion parameters. Values are
// written at full resolution, never thinned for drawing.
namespace app {

enum class CsvTable { Records, Spectra, Fourier, Parameters };

std::optional<CsvTable> csv_table_value(const std::string& name);

struct CsvFile {
    std::string file_name;  // {event}_{station}_{table}.csv
    std::string text;
};

CsvFile csv_export(const EventPtr& event, std::size_t station, CsvTable table,
                   const analysis::ChartChoices& choices);

// A table of columns as CSV: the header row, then one row per value of the first column, numbers in
// shortest round-trip form; a value that is absent (shorter column) or not a number is an empty cell.
std::string columns_csv(const std::vector<std::string>& headers,
                        const std::vector<std::vector<double>>& columns);
// A file name part of letters, digits, '.', '-' and '_' only (others become '_').
std::string csv_file_name_part(const std::string& text);
// The reply of a CSV route: the file as an attachment under its name.
web::Response csv_attachment(CsvFile file);

// GET /export-csv/<records|spectra|fourier|parameters>?event=…&station=…&quantity=…&damping=…&smoothing=…
// &measure=…[&band_low=…&band_high=…&band_order=…] for an event held in memory; answers the CSV as an
// attachment.
void register_csv_export_route(web::HttpServer& server);

}  // namespace app
