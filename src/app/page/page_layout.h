#pragma once

#include <string>
#include <string_view>

#include "app/startup/startup_state.h"
#include "common/build_info.h"
#include "web/dashboard.h"
#include "web/element.h"

namespace app {

inline constexpr std::string_view PAGE_TITLE = "Orvala Sendrin Seismic Activity";
inline constexpr std::string_view LOADING_TITLE = "Loading seismic data…";

struct EventOption {
    std::string label;
    std::string value;
};

EventOption event_option(const std::string& event_name, const data_service::EventMagnitudes& magnitudes);
// "Built on dd/mm/yyyy · V<version> (Beta)": the header's version label.
std::string version_label(const viewer::LocalDateTime& build, std::string_view version);
// PLOT_CONFIG: the settings every chart of the page gets.
web::Json plot_config();
// The whole page tree, built once from the start-up state.
web::Element build_page(const StartupState& state);
// toggle_interpolator, toggle_shakemap_modal, toggle_envelopes_modal (not run at load).
void register_dialog_bindings(web::Dashboard& dashboard);

}  // namespace app
