#pragma once

#include "web/dashboard.h"

namespace app {

// interpolate_sa: Sa at a period T for the active station.
void register_interpolation(web::Dashboard& dashboard);

}  // namespace app
