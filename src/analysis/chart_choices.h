#pragma once

#include <optional>

#include "analysis/processing_choice.h"

// What one station's charts and tables show: which quantity the record charts show, which damping and
// which horizontal measure the spectra show, whether the Fourier spectra are smoothed, and how the record
// is processed before anything is computed from it. Each starts at the value of the classic dashboard.
namespace analysis {

enum class Quantity { Acceleration, Velocity, Displacement };

// The spectra's damping: none means the spectrum file (5 %), otherwise a ratio in percent that is
// computed from the record.
using SpectraDamping = std::optional<int>;

enum class Smoothing { None, KonnoOhmachi };

// The spectra's horizontal components: as recorded, or orientation-independent measures drawn over them.
enum class HorizontalMeasure { AsRecorded, RotD50, RotD100, RotD50AndRotD100 };

struct ChartChoices {
    Quantity quantity = Quantity::Acceleration;
    SpectraDamping damping;
    Smoothing smoothing = Smoothing::None;
    HorizontalMeasure measure = HorizontalMeasure::AsRecorded;
    Processing processing;
};

bool shows_rotd50(HorizontalMeasure measure);
bool shows_rotd100(HorizontalMeasure measure);

}  // namespace analysis
