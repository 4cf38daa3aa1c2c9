/*
 * Offers a station's site response table as a CSV download. The route reads the station code,
 * loads the cached records, computes the response and passes it to site_response_csv, which names
 * and fills the file. No current event is involved, so the table rests on the cache alone.
 */
#include "analysis/parameter_index.h"
#include "app/exports/csv_export.h"
#include "app/site_response/site_response_card.h"

namespace app {
namespace {

// A missing parameter becomes an empty string, so the route answers an absent and an empty station
// alike with 400.
std::string query_value(const web::Request& request, const std::string& name) {
    const auto found = request.query.find(name);
    return found == request.query.end() ? std::string() : found->second;
}

}  // namespace

CsvFile site_response_csv(const analysis::SiteResponse& response) {
    const analysis::SiteResponseColumns table = analysis::site_response_columns(response);
    // The figure's export_name uses the same stem; keep both in step.
    return {csv_file_name_part(response.station) + "_site_response_hv.csv",
            columns_csv(table.headers, table.columns)};
}

void register_site_response_csv_route(web::HttpServer& server, const std::filesystem::path& cache_root) {
    server.get(SITE_RESPONSE_CSV_ROUTE, [cache_root](const web::Request& request) {
        const std::string station = query_value(request, "station");
        if (station.empty()) return web::Response::text(400, "A station code is needed.");
        const auto records = analysis::station_hv_records(cache_root, station);
        if (records.empty())
            return web::Response::text(
                404, "No whole cached event holds a record of the station '" + station + "'.");
        return csv_attachment(site_response_csv(analysis::site_response(station, records)));
    });
}

}  // namespace app
