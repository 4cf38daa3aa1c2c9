#pragma once

#include <vector>

namespace ground_motion {

// Acceleration level of the bracketed duration, in g.
inline constexpr double BRACKET_LEVEL_G = 0.05;

// The ground-motion parameters of one component. Integrals use the trapezoid rule on the stored samples;
// velocity and displacement are those of integrate_record (linear trend removed).
struct IntensityMeasures {
    double pga_g = 0.0;
    double peak_time_s = 0.0;  // time of the PGA (its first occurrence)
    double pgv_cm_s = 0.0;
    double pgd_cm = 0.0;
    double arias_m_s = 0.0;  // π/(2g) ∫ a² dt
    double cav_m_s = 0.0;    // ∫ |a| dt
    double d5_75_s = 0.0;    // significant durations on the Husid curve (husid.h)
    double d5_95_s = 0.0;
    double bracketed_s = 0.0;    // first to last |a| ≥ 0.05 g; 0 when never reached
    double mean_period_s = 0.0;  // Rathje et al. (1998)
};

// `acceleration_g` sampled every `dt` s from time 0; `velocity_cm_s` and `displacement_cm` its integrals;
// `mean_period_s` from the Fourier spectrum (passed in so the spectrum is computed once).
IntensityMeasures intensity_measures(const std::vector<double>& acceleration_g, double dt,
                                     const std::vector<double>& velocity_cm_s,
                                     const std::vector<double>& displacement_cm, double mean_period_s);

}  // namespace ground_motion
