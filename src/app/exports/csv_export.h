#pragma once

#include <optional>
#include <string>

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

// GET /export-csv/<records|spectra|fourier|parameters>?event=…&station=…&quantity=…&damping=…&smoothing=…
// &measure=…[&band_low=…&band_high=…&band_order=…] for an event held in memory; answers the CSV as an
// attachment.
void register_csv_export_route(web::HttpServer& server);

}  // namespace app
