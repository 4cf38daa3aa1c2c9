#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/event_station_residuals.h"
#include "web/dashboard.h"
#include "web/element.h"

// The card "Across events": the residuals of every whole cached event against the volcanic model split into
// event terms and station terms, in a section of its own below the event's cards, collapsed until opened.
// The page script (assets/across_events.js) tells the binding when the section opens and selects the event
// whose term is clicked.
namespace app {

inline constexpr const char* ACROSS_EVENTS_TITLE = "Across events";
inline constexpr const char* ACROSS_EVENTS_CSV_ROUTE = "/export-across-events-csv";
inline constexpr const char* ACROSS_EVENTS_CLOSED_HINT = "Open this section to compare every cached event.";

// "7 events, 12 stations, 45 records · c = +0.474 · τ = 0.052 (model 0.189) · …": what the fit found beside
// the model's published standard deviations.
std::string across_events_summary(const analysis::AcrossEventTerms& terms);

// The four charts, the current event (its term and its stations) highlighted.
struct AcrossEventsFigures {
    web::Json event_terms_by_time;
    web::Json event_terms_by_magnitude;
    web::Json station_terms;
    web::Json within_event_residuals;
};
AcrossEventsFigures across_events_figures(const analysis::AcrossEventTerms& terms,
                                          const std::optional<std::string>& current_event);

// The CSV of one table ("records", "event-terms" or "station-terms"); none for another name.
struct AcrossEventsCsv {
    std::string file_name;
    std::string text;
};
std::optional<AcrossEventsCsv> across_events_csv(const analysis::AcrossEventTerms& terms,
                                                 const std::string& table);

// update_across_events after the section's opening, its controls and the active event; the CSV route.
void register_across_events(web::Dashboard& dashboard, const std::filesystem::path& cache_root);

}  // namespace app
