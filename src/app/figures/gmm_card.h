#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/figures/gmm_comparison.h"
#include "web/dashboard.h"
#include "web/http_server.h"

// The "Ground-motion model" card: the chart of the stations' observed values over the model's median
// and its ×/÷ 10^σ band against hypocentral distance, the texts that say which model form, magnitude
// and site class it uses, the residual table and the CSV of all three.
namespace app {

inline constexpr const char* GMM_CARD_TITLE = "Ground-motion model";
inline constexpr const char* GMM_X_TITLE = "Hypocentral distance (km)";
inline constexpr const char* GMM_EMPTY_HINT = "Select an event to compare its stations with the ground-motion model";
inline constexpr const char* GMM_RANGE_NOTE =
    "outside the model's data range: read the comparison as an extrapolation";
inline constexpr const char* GMM_CSV_ROUTE = "/export-gmm-csv";

// The chart; `selected` is the station of the station list, highlighted when it has a value.
nlohmann::json gmm_figure(const data_service::Event& event, const GmmComparison& comparison,
                          std::optional<std::size_t> selected);
// The chart without an event: log axes and the grey hint.
nlohmann::json blank_gmm_figure();

// Model, magnitude, form, site class and σ, then the event's mean residual.
std::string gmm_summary_text(const GmmComparison& comparison);
// "+0.123 (+0.31 σ)": a station's residual in log10 units and in units of σ.
std::string gmm_residual_text(const ground_motion::GmmResidual& residual);
// "+0.432 (+2.29 τ)": the event's mean residual in log10 units and in units of τ.
std::string gmm_event_residual_text(const ground_motion::GmmResidual& residual);
// GMM_RANGE_NOTE when the event lies outside the model's data, else empty.
std::string gmm_range_note(const GmmComparison& comparison);
// The residual table as the page script draws it: {measure, unit, rows: [{station, name, distance,
// observed, median, residual, sigma_units, selected}], mean: {residual, tau_units}}, numbers as texts.
nlohmann::json gmm_residual_table(const data_service::Event& event, const GmmComparison& comparison,
                                  std::optional<std::size_t> selected);

struct GmmCsv {
    std::string file_name;  // {event}_gmm_{measure}_site_{class}.csv
    std::string text;
};
// The model's settings, the stations' points with their residuals and the event mean, then the curve.
GmmCsv gmm_csv(const data_service::Event& event, const GmmComparison& comparison);

// The binding's four outputs (chart, summary, note, table) for an event and the page's values of the
// station list and the two controls; without an event, the blank chart and empty texts and table.
std::vector<web::Update> gmm_card_outputs(const data_service::Event* event, const nlohmann::json& station_index,
                                          const nlohmann::json& measure, const nlohmann::json& site);
// update_gmm_card: chart, summary, note and residual table, after the active event, the station and the
// card's two controls.
void register_gmm_card(web::Dashboard& dashboard);
// GET /export-gmm-csv?event=…&measure=…&site=… for an event held in memory; the CSV as an attachment.
void register_gmm_csv_route(web::HttpServer& server);

}  // namespace app
