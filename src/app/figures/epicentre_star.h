#pragma once

#include "app/figures/png_data_uri.h"

namespace app {

// The epicentre marker: a five-pointed red star with a dark red outline on a transparent 128 × 128
// canvas, its upper tip at (64, 10), anti-aliased.
RgbaImage draw_epicentre_star();

}  // namespace app
