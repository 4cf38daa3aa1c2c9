#pragma once

#include <string>

#include "data_service/listings.h"
#include "web/element.h"

// The larger pieces of the dashboard page, each built in its own file.
namespace app::page {

// A list item made of a bold lead-in and the text that follows it.
web::Element lead_item(std::string lead, std::string text);
// An image that has no source until a binding sets one.
web::Element empty_image(std::string id, std::string alt = {});
// A list item of plain text.
web::Element plain_item(std::string text);

// The body of the "Tutorial" disclosure.
web::Element user_guide();
// The body of the "References" disclosure.
web::Element references_body();
// Authors, contact address and database link.
web::Element credits_line(const std::string& base_url);

// The engineering additions: the parameter table and its note under the station text, a labelled
// chart control (drop-down without search), and the Fourier chart with its smoothing control.
web::Element parameter_table();
web::Element chart_control(const std::string& id, const std::string& label, web::Json options,
                           const char* value);
web::Element fourier_column(const web::Json& plot_config);
// The processing of the selected station's record: "As published" or "Band-pass" with its corners and
// order, a message for invalid corners, and the store of the last valid choice.
web::Element processing_control();

// The "Ground-motion model" card, after the event's other cards.
web::Element gmm_card(const web::Json& plot_config);
// The "Site response" card of the selected station across events, below the station's charts.
web::Element site_response_card(const web::Json& plot_config);
// The section "Across events" (app/across_events), below the event's cards, collapsed until opened.
web::Element across_events_section(const web::Json& plot_config);

web::Element sa_dialog();
web::Element shakemap_dialog();
web::Element envelopes_dialog(const data_service::EnvelopeMaps& envelope_maps);

}  // namespace app::page
