#pragma once

#include "data_service/event.h"

namespace test_fixtures {

// M 4 at 3 km depth by default (the model's shallow form). NEAR: 4 km away, so 5 km from the focus, PGA
// 0.04 g on EW (a negative peak) and 0.01 g on NS; its spectrum, periods unsorted, gives Sa(0.3 s) 0.04 g on
// EW and 0.16 g on NS. FAR: 240 km away, beyond the model's 200 km, a 2.5 Hz sine of 0.1, 0.025 and 0.01 g,
// its spectrum starting at 0.5 s. FLAT: a silent EW component, so no geometric mean. Samples 0.01 s apart.
data_service::Event gmm_event_fixture(double magnitude = 4.0, double depth_km = 3.0);

}  // namespace test_fixtures
