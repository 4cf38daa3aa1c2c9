/*
 * Computes a record's H/V curve in separate steps: a shared frequency grid is cut to what the
 * sampling interval supports, three components are transformed and smoothed at those frequencies,
 * and their amplitudes are combined into ratios. The smoothed amplitudes are a result of their
 * own, so the ratio step can run later without the samples. Undefined ratios are carried as NaN,
 * which the peak search passes over.
 */
#include "ground_motion/hv_ratio.h"

#include <cmath>
#include <limits>
#include <string>

#include "common/error.h"
#include "common/number_format.h"
#include "ground_motion/fourier.h"

namespace ground_motion {
namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// NaN fails the first comparison and infinity the second test.
bool positive_and_finite(double value) { return value > 0.0 && std::isfinite(value); }

}  // namespace

const std::vector<double>& hv_grid_hz() {
    // Built on the first call and shared afterwards, so the returned reference stays valid until
    // the program exits.
    static const std::vector<double> grid = log_spaced(HV_LOWEST_HZ, HV_HIGHEST_HZ, HV_FREQUENCY_COUNT);
    return grid;
}

std::vector<double> hv_frequencies_hz(double dt_s) {
    if (!positive_and_finite(dt_s)) {
        throw viewer::Error("Cannot compute the H/V ratio: the sampling interval '" +
                            viewer::format_general(dt_s) + " s' is not a positive number.");
    }
    // An interval of 0.04 s has a Nyquist frequency of 12.5 Hz and keeps the grid up to 10 Hz; at
    // 0.01 s the limit is 40 Hz and the whole grid stays.
    const double highest_hz = HV_NYQUIST_FRACTION * (0.5 / dt_s);
    std::vector<double> kept;
    for (const double f : hv_grid_hz()) {
        // The grid ascends, so nothing after the first excess can qualify.
        if (f > highest_hz) break;
        kept.push_back(f);
    }
    return kept;
}

SmoothedComponents smoothed_components(const std::vector<double>& ew, const std::vector<double>& ns,
                                       const std::vector<double>& ud, double dt_s) {
    SmoothedComponents components;
    // Comes first because it also rejects a bad interval before any transform is made.
    components.frequencies_hz = hv_frequencies_hz(dt_s);
    // Equal lengths at one interval give equal frequency axes, without which the joint smoothing
    // would throw.
    if (ew.size() != ns.size() || ew.size() != ud.size()) {
        throw viewer::Error("Cannot compute the H/V ratio: the components have " + std::to_string(ew.size()) +
                            ", " + std::to_string(ns.size()) + " and " + std::to_string(ud.size()) +
                            " samples.");
    }
    // The three spectra share one frequency axis, so each smoothing window serves all of them.
    std::vector<FourierSpectrum> spectra;
    // The order east-west, north-south, vertical set here is the one the indices 0, 1 and 2 rely
    // on below.
    spectra.reserve(3);
    for (const auto* component : {&ew, &ns, &ud})
        spectra.push_back(fourier_amplitude_spectrum(*component, dt_s));
    auto smoothed = konno_ohmachi_smooth_together(spectra, components.frequencies_hz);
    components.ew = std::move(smoothed[0]);
    components.ns = std::move(smoothed[1]);
    components.ud = std::move(smoothed[2]);
    return components;
}

HvCurve hv_curve(const SmoothedComponents& components) {
    const std::size_t count = components.frequencies_hz.size();
    if (components.ew.size() != count || components.ns.size() != count || components.ud.size() != count) {
        throw viewer::Error("Cannot compute the H/V ratio: " + std::to_string(count) + " frequencies but " +
                            std::to_string(components.ew.size()) + ", " +
                            std::to_string(components.ns.size()) + " and " +
                            std::to_string(components.ud.size()) + " amplitudes.");
    }
    HvCurve curve;
    curve.frequencies_hz = components.frequencies_hz;
    curve.ratios.resize(count);
    for (std::size_t j = 0; j < count; ++j) {
        const double ew = components.ew[j];
        const double ns = components.ns[j];
        const double ud = components.ud[j];
        // Amplitudes 4 and 9 over a vertical of 3 give 6 / 3 = 2. Dividing before the check does
        // no harm: a zero vertical yields infinity or NaN, which is filtered next. The ratio is
        // tested as well because the product can overflow or underflow.
        const double ratio = std::sqrt(ew * ns) / ud;
        const bool defined = positive_and_finite(ew) && positive_and_finite(ns) && positive_and_finite(ud) &&
                             positive_and_finite(ratio);
        // Storing NaN instead of dropping the entry keeps ratios and frequencies aligned by index.
        curve.ratios[j] = defined ? ratio : NOT_A_NUMBER;
    }
    return curve;
}

double hv_peak_frequency_hz(const HvCurve& curve) {
    double peak_frequency_hz = NOT_A_NUMBER;
    // Starting from 0 lets the first defined ratio, which is above zero, become the peak.
    double peak = 0.0;
    for (std::size_t j = 0; j < curve.ratios.size(); ++j) {
        // NaN fails every comparison, so absent ratios are passed over.
        if (curve.ratios[j] > peak) {
            peak = curve.ratios[j];
            peak_frequency_hz = curve.frequencies_hz[j];
        }
    }
    return peak_frequency_hz;
}

}  // namespace ground_motion
