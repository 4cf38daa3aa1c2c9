/*
 * Turns one component's acceleration record into its motion, Fourier spectrum and scalar measures,
 * and describes those measures as table columns, each with a function that reads its value. A
 * caller analyses each component once, then applies the columns to the resulting measures.
 */
#include "ground_motion/station_parameters.h"

#include <utility>

namespace ground_motion {

const std::vector<ParameterColumn>& parameter_columns() {
    using M = IntensityMeasures;
    // Built once, on the first call, even if several threads arrive together. The lambdas capture
    // nothing, which is what lets them convert to the plain function pointers of ParameterColumn.
    static const std::vector<ParameterColumn> columns = {
        {"pga", "PGA (g)", [](const M& m) { return m.pga_g; }},
        {"pgv", "PGV (cm/s)", [](const M& m) { return m.pgv_cm_s; }},
        {"pgd", "PGD (cm)", [](const M& m) { return m.pgd_cm; }},
        {"arias", "Arias intensity (m/s)", [](const M& m) { return m.arias_m_s; }},
        {"cav", "CAV (m/s)", [](const M& m) { return m.cav_m_s; }},
        {"d5-75", "D5\u201375 (s)", [](const M& m) { return m.d5_75_s; }},
        {"d5-95", "D5\u201395 (s)", [](const M& m) { return m.d5_95_s; }},
        {"bracketed", "Bracketed > 0.05 g (s)", [](const M& m) { return m.bracketed_s; }},
        {"tm", "Mean period Tm (s)", [](const M& m) { return m.mean_period_s; }},
        {"peak-time", "Time of PGA (s)", [](const M& m) { return m.peak_time_s; }},
    };
    return columns;
}

ComponentAnalysis analyse_component(const std::vector<double>& acceleration_g, double dt) {
    ComponentAnalysis analysis;
    analysis.motion = integrate_record(acceleration_g, dt);
    analysis.fourier = fourier_amplitude_spectrum(acceleration_g, dt);
    // Comes last because it needs the integrated velocity and displacement and the mean period of
    // the spectrum.
    analysis.measures = intensity_measures(acceleration_g, dt, analysis.motion.velocity_cm_s,
                                           analysis.motion.displacement_cm, mean_period(analysis.fourier));
    return analysis;
}

}  // namespace ground_motion
