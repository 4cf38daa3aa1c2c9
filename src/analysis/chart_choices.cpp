/*
 * Tells which of the two rotated measures a choice includes; the combined choice answers true to
 * both.
 */
#include "analysis/chart_choices.h"

namespace analysis {

bool shows_rotd50(HorizontalMeasure measure) {
    return measure == HorizontalMeasure::RotD50 || measure == HorizontalMeasure::RotD50AndRotD100;
}

bool shows_rotd100(HorizontalMeasure measure) {
    return measure == HorizontalMeasure::RotD100 || measure == HorizontalMeasure::RotD50AndRotD100;
}

}  // namespace analysis
