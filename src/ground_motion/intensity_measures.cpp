/*
 * Reduces one component to scalar measures, taking velocity, displacement and mean period as
 * already computed by the caller. Peaks are read straight from the series, while Arias intensity
 * and CAV are the last values of running integrals. The energy integral also decides whether the
 * significant durations are worked out at all. An empty acceleration record returns the defaults,
 * without even the mean period.
 */
#include "ground_motion/intensity_measures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ground_motion/husid.h"
#include "ground_motion/integration.h"

namespace ground_motion {
namespace {

double peak_magnitude(const std::vector<double>& values) {
    double peak = 0.0;
    for (const double v : values) peak = std::max(peak, std::abs(v));
    return peak;
}

}  // namespace

IntensityMeasures intensity_measures(const std::vector<double>& acceleration_g, double dt,
                                     const std::vector<double>& velocity_cm_s,
                                     const std::vector<double>& displacement_cm, double mean_period_s) {
    IntensityMeasures m;
    const std::size_t n = acceleration_g.size();
    if (n == 0) return m;

    // Compares magnitudes, so a negative swing can be the peak; max_element returns the first of
    // equal ones.
    const auto peak = std::max_element(acceleration_g.begin(), acceleration_g.end(),
                                       [](double a, double b) { return std::abs(a) < std::abs(b); });
    m.pga_g = std::abs(*peak);
    m.peak_time_s = dt * static_cast<double>(peak - acceleration_g.begin());
    m.pgv_cm_s = peak_magnitude(velocity_cm_s);
    m.pgd_cm = peak_magnitude(displacement_cm);

    std::vector<double> squared(n);
    std::vector<double> magnitude(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = acceleration_g[i] * STANDARD_GRAVITY;
        squared[i] = a * a;
        magnitude[i] = std::abs(a);
    }
    const std::vector<double> energy = cumulative_trapezoid(squared, dt);
    m.arias_m_s = std::numbers::pi / (2.0 * STANDARD_GRAVITY) * energy.back();
    m.cav_m_s = cumulative_trapezoid(magnitude, dt).back();

    // An all-zero or single-sample record has no energy to take fractions of, so its durations
    // stay 0.
    if (energy.back() > 0.0) {
        // On the Husid curve, as the Husid plot's legend: the page shows one value for one quantity.
        const std::vector<double> husid = husid_curve(acceleration_g);
        std::vector<double> times(n);
        for (std::size_t i = 0; i < n; ++i) times[i] = dt * static_cast<double>(i);
        const double t5 = time_at_level(times, husid, 0.05);
        m.d5_75_s = time_at_level(times, husid, 0.75) - t5;
        m.d5_95_s = time_at_level(times, husid, 0.95) - t5;
    }

    const auto above = [](double a) { return std::abs(a) >= BRACKET_LEVEL_G; };
    const auto first = std::find_if(acceleration_g.begin(), acceleration_g.end(), above);
    if (first != acceleration_g.end()) {
        // Searching backwards gives a reverse iterator, which rend() − last − 1 turns into a
        // forward index. With 10 samples and the last exceedance at index 7, that is 8 − 1 = 7; a
        // first exceedance at 2 and dt 0.01 then give 0.05 s. A lone exceedance gives 0.
        const auto last = std::find_if(acceleration_g.rbegin(), acceleration_g.rend(), above);
        m.bracketed_s =
            dt * static_cast<double>((acceleration_g.rend() - last - 1) - (first - acceleration_g.begin()));
    }
    m.mean_period_s = mean_period_s;
    return m;
}

}  // namespace ground_motion
