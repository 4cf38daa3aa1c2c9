#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/sequence/sequence_events.h"
#include "app/startup/startup_state.h"
#include "web/binding.h"
#include "web/dashboard.h"
#include "web/element.h"

// The "Sequence" view: every event on a map of epicentres, magnitude and depth against time, a time
// window and a minimum magnitude that filter the charts and the event list together, and a click that
// selects an event as the event list does (the page script, assets/sequence_view.js).
namespace app {

inline constexpr const char* SEQUENCE_TAB_TEXT = "Sequence";
inline constexpr const char* EVENT_TAB_TEXT = "Event";
inline constexpr const char* SEQUENCE_COMPLETENESS_NOTE =
    "The catalogue workbook lists the largest events with records, not every earthquake of the area: "
    "its counts are not those of a complete catalogue.";
inline constexpr const char* SEQUENCE_OFFLINE_NOTE =
    "Offline mode · the cached events, as the catalogue workbook kept in the disk cache lists them.";

// The card's outputs, in the binding's order: the three figures, the count text, the source note and
// the event list's options (no_update unless the filter changed, so that picks keep the list as it is).
struct SequenceCardInput {
    SequenceSource source;
    SequenceFilter filter;
    std::string current_event;                 // the active event, or empty
    bool filter_changed = false;               // the call came from the filter
    std::string catalogue_problem;             // why the workbook could not be read, or empty
    data_service::EventMagnitudes magnitudes;  // the event list's labels
};
std::vector<web::Update> sequence_card_outputs(const SequenceCardInput& input);

// "37 of 120 events · 2 not in the catalogue yet".
std::string sequence_count_text(std::size_t shown, std::size_t total, std::size_t not_in_catalogue);

// The two tabs above the event's cards, and the view itself (hidden until its tab is chosen).
web::Element view_tabs();
web::Element sequence_view(const web::Json& plot_config);

// update_sequence_card, after the active event and the filter store; runs at page load.
void register_sequence_card(web::Dashboard& dashboard, const StartupState& state);

}  // namespace app
