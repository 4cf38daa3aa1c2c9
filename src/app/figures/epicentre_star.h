#pragma once

#include "imaging/png_encoding.h"

namespace app {

// The epicentre marker: a five-pointed red star with a dark red outline on a transparent 128 × 128
// canvas, its upper tip at (64, 10), anti-aliased.
imaging::RgbaImage draw_epicentre_star();

}  // namespace app
