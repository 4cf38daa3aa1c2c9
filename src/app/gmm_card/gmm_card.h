#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "analysis/gmm_comparison.h"
#include "web/dashboard.h"

// The "Ground-motion model" card: the texts that say which model form, magnitude and site class it uses,
// the residual table, and the binding that updates them with the chart (gmm_figure.h). Its CSV: gmm_csv.h.
namespace app {

inline constexpr const char* GMM_CARD_TITLE = "Ground-motion model";
inline constexpr const char* GMM_RANGE_NOTE =
    "outside the model's data range: read the comparison as an extrapolation";

// Model, magnitude, form, site class and σ, then the event's mean residual.
std::string gmm_summary_text(const analysis::GmmComparison& comparison);
// "+0.123 (+0.31 σ)": a station's residual in log10 units and in units of σ.
std::string gmm_residual_text(const ground_motion::GmmResidual& residual);
// "+0.432 (+2.29 τ)": the event's mean residual in log10 units and in units of τ.
std::string gmm_event_residual_text(const ground_motion::GmmResidual& residual);
// GMM_RANGE_NOTE when the event lies outside the model's data, else empty.
std::string gmm_range_note(const analysis::GmmComparison& comparison);
// The residual table as the page script draws it: {measure, unit, rows: [{station, name, distance,
// observed, median, residual, sigma_units, selected}], mean: {residual, tau_units}}, numbers as texts.
nlohmann::json gmm_residual_table(const data_service::Event& event, const analysis::GmmComparison& comparison,
                                  std::optional<std::size_t> selected);

// The binding's four outputs (chart, summary, note, table) for an event and the page's values of the
// station list and the two controls; without an event, the blank chart and empty texts and table.
std::vector<web::Update> gmm_card_outputs(const data_service::Event* event,
                                          const nlohmann::json& station_index, const nlohmann::json& measure,
                                          const nlohmann::json& site);
// update_gmm_card: chart, summary, note and residual table, after the active event, the station and the
// card's two controls.
void register_gmm_card(web::Dashboard& dashboard);
}  // namespace app
