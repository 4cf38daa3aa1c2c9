#pragma once

#include <string>

#include "app/startup/startup_state.h"
#include "web/dashboard.h"

namespace app {

// The epicentre marker: a red star as a PNG data URI, drawn once at start.
std::string epicentre_star_data_uri();
// update_dashboard: map, three records, spectra, Husid, station text and export text.
void register_dashboard_figures(web::Dashboard& dashboard, const StartupState& state);

}  // namespace app
