#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/site_response.h"
#include "app/exports/csv_export.h"
#include "app/selection/event_cache.h"
#include "web/dashboard.h"
#include "web/http_server.h"

// The "Site response" card: the selected station's earthquake H/V across the whole cached events that
// recorded it (each event thin and grey, the mean bold in its ±1σ band, the current event highlighted,
// f0 ± σ as a line in its band), a one-line summary and the table behind it as CSV.
namespace app {

inline constexpr const char* SITE_RESPONSE_TITLE = "Site response";
inline constexpr const char* SITE_RESPONSE_X_TITLE = "f (Hz)";
inline constexpr const char* SITE_RESPONSE_Y_TITLE = "H/V";
inline constexpr const char* SITE_RESPONSE_EMPTY_HINT =
    "Select an event and a station to see the station's H/V across its cached events";
inline constexpr const char* SITE_RESPONSE_CSV_ROUTE = "/export-site-response-csv";

// The chart of a station's response, its current event highlighted.
nlohmann::json site_response_figure(const analysis::SiteResponse& response);
// The chart without a station: log axes and the grey hint.
nlohmann::json blank_site_response_figure();

// The table of the response (frequencies, mean, −σ, +σ, one column per event) as CSV, named
// {station}_site_response_hv.csv.
CsvFile site_response_csv(const analysis::SiteResponse& response);

// The station's response for the card: its records in the cache (`cache_root`), with the current
// event's record of the station (`selected` in `event`) picked out, computed from memory when the event
// is not among them.
analysis::SiteResponse station_site_response(const std::filesystem::path& cache_root,
                                             const data_service::Event& event, std::size_t selected);

// The binding's two outputs (chart, summary) for the active event and the station list's value.
std::vector<web::Update> site_response_outputs(const std::filesystem::path& cache_root,
                                               const data_service::Event* event,
                                               const nlohmann::json& station_index);
// update_site_response: chart and summary, after the active event and the station.
void register_site_response_card(web::Dashboard& dashboard, const std::filesystem::path& cache_root);
// GET /export-site-response-csv?station=CODE: the station's table from the cache, as an attachment.
void register_site_response_csv_route(web::HttpServer& server, const std::filesystem::path& cache_root);

}  // namespace app
