#pragma once

#include "web/dashboard.h"

namespace app {

inline constexpr const char* INTERPOLATION_PROMPT = "Select an event and station, then enter T.";

// interpolate_sa: Sa at a period T for the active station.
void register_interpolation(web::Dashboard& dashboard);

}  // namespace app
