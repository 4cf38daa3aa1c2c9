#pragma once

#include <vector>

#include "ground_motion/fourier.h"
#include "ground_motion/integration.h"
#include "ground_motion/intensity_measures.h"

// The parameter table of a station: one column per ground-motion parameter, one value per component.
// The page's table and the command line's tables both list parameter_columns(), in its order, so a
// parameter added here appears in both.
namespace ground_motion {

struct ParameterColumn {
    const char* key;    // stable lower-case name ("pga", "d5-95")
    const char* label;  // heading with its unit ("PGA (g)")
    double (*value)(const IntensityMeasures&);
};
const std::vector<ParameterColumn>& parameter_columns();

// Everything derived from one component's record: its velocity and displacement, its Fourier amplitude
// spectrum and its parameters (the mean period taken from that spectrum).
struct ComponentAnalysis {
    Motion motion;
    FourierSpectrum fourier;
    IntensityMeasures measures;
};
ComponentAnalysis analyse_component(const std::vector<double>& acceleration_g, double dt);

}  // namespace ground_motion
