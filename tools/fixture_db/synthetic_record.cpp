/*
 * Makes up three-component ground acceleration records, in g, for an earthquake of given
 * magnitude, distance and depth. Random noise is shaped in time by P and S envelopes, shaped in
 * frequency by filters, and finally scaled to a peak drawn around median_pga_g(). All randomness
 * comes from the caller's generator, so the same source and generator state repeat the record.
 * Adding, removing or reordering draws changes everything drawn after them.
 */
#include "synthetic_record.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "random.h"

namespace fixture {

namespace {

// Shallow volcanic crust.
constexpr double P_VELOCITY_KM_S = 3.2;
constexpr double S_VELOCITY_KM_S = 1.8;
// Brune source with a modest stress drop; the corner sets where the acceleration spectrum stops rising.
constexpr double STRESS_DROP_BAR = 30.0;
constexpr double CORNER_FREQUENCY_MIN_HZ = 0.4;
constexpr double CORNER_FREQUENCY_MAX_HZ = 8.0;
// Near-site attenuation cuts the high frequencies; the cut stays well below the Nyquist frequency.
constexpr double HIGH_CUT_HZ = 20.0;
constexpr double HIGH_CUT_NYQUIST_FRACTION = 0.6;
constexpr double NOISE_FLOOR = 0.004;
constexpr double PGA_SCATTER_LOG10 = 0.2;
constexpr double HORIZONTAL_SCATTER_LN = 0.15;
constexpr double VERTICAL_RATIO_MIN = 0.35;
constexpr double VERTICAL_RATIO_MAX = 0.65;
constexpr double PRE_EVENT_MIN_S = 1.0;
constexpr double PRE_EVENT_MAX_S = 5.0;

// One second-order section, direct form I.
class Biquad {
  public:
    Biquad(double b0, double b1, double b2, double a1, double a2)
        : b0_(b0), b1_(b1), b2_(b2), a1_(a1), a2_(a2) {}

    // Dividing by a0 lets apply() take the leading feedback coefficient as 1. The gain for a
    // constant signal is 1: the b terms and 1 + a1 + a2 both come to 2(1 - c) / a0.
    static Biquad low_pass(double frequency_hz, double q, double dt) {
        const double w = 2.0 * std::numbers::pi * frequency_hz * dt;
        const double alpha = std::sin(w) / (2.0 * q);
        const double c = std::cos(w);
        const double a0 = 1.0 + alpha;
        return Biquad((1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0,
                      (1.0 - alpha) / a0);
    }
    // The b terms sum to zero, so a constant offset is removed once the start-up transient has
    // died away.
    static Biquad high_pass(double frequency_hz, double q, double dt) {
        const double w = 2.0 * std::numbers::pi * frequency_hz * dt;
        const double alpha = std::sin(w) / (2.0 * q);
        const double c = std::cos(w);
        const double a0 = 1.0 + alpha;
        return Biquad((1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0,
                      (1.0 - alpha) / a0);
    }

    // The delay values are local and start at zero, so one filter can serve several signals
    // without carrying anything over.
    void apply(std::vector<double>& signal) const {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (double& value : signal) {
            const double x0 = value;
            const double y0 = b0_ * x0 + b1_ * x1 + b2_ * x2 - a1_ * y1 - a2_ * y2;
            // The older value has to move first, or x1 would be overwritten before it reaches x2.
            x2 = x1;
            x1 = x0;
            y2 = y1;
            y1 = y0;
            value = y0;
        }
    }

  private:
    double b0_, b1_, b2_, a1_, a2_;
};

double brune_corner_hz(double magnitude) {
    const double moment_dyne_cm = std::pow(10.0, 1.5 * magnitude + 16.05);
    // Larger events have lower corners: magnitude 4 gives about 1.2 Hz. Magnitude 1 gives about 39
    // Hz, which the clamp below brings down to 8 Hz.
    const double corner = 4.906e6 * S_VELOCITY_KM_S * std::cbrt(STRESS_DROP_BAR / moment_dyne_cm);
    return std::clamp(corner, CORNER_FREQUENCY_MIN_HZ, CORNER_FREQUENCY_MAX_HZ);
}

struct Phases {
    double p_arrival_s;
    double s_arrival_s;
    double p_decay_s;
    double s_rise_s;
    double coda_decay_s;
};

// Relative amplitude at time t of a phase that starts at `onset`, rises over `rise` and decays over `decay`.
double phase_shape(double t, double onset, double rise, double decay) {
    if (t < onset) return 0.0;
    const double since = t - onset;
    const double growth = 1.0 - std::exp(-since / rise);
    // Squaring the growth makes the onset start with zero slope. Leaving decay aside, the shape
    // reaches about 0.40 when since equals rise.
    return growth * growth * std::exp(-since / decay);
}

// Amplitudes here are only relative, as scale_to_peak() sets the final size. The noise floor keeps
// the time before the P arrival from being flat zero.
std::vector<double> enveloped_noise(const Phases& phases, double p_weight, double s_weight, double dt,
                                    std::size_t samples, Random& random) {
    constexpr double P_RISE_S = 0.05;
    std::vector<double> signal(samples);
    for (std::size_t k = 0; k < samples; ++k) {
        const double t = static_cast<double>(k) * dt;
        const double envelope =
            NOISE_FLOOR + p_weight * phase_shape(t, phases.p_arrival_s, P_RISE_S, phases.p_decay_s) +
            s_weight * phase_shape(t, phases.s_arrival_s, phases.s_rise_s, phases.coda_decay_s);
        signal[k] = envelope * random.normal();
    }
    return signal;
}

void scale_to_peak(std::vector<double>& signal, double peak) {
    double largest = 0.0;
    for (const double value : signal) largest = std::max(largest, std::abs(value));
    // An empty or all-zero signal is left as it is, since the division would fail.
    if (largest == 0.0) return;
    const double factor = peak / largest;
    for (double& value : signal) value *= factor;
}

}  // namespace

// Uses the same constants as shaking_log10_g() in the maps, where 0.8 applies to the squared
// distance. Change both together, or records and maps of one event will disagree.
double median_pga_g(double magnitude, double hypocentral_km) {
    // A simple local attenuation law, fitted by eye to shallow volcanic earthquakes: about 0.2 g at 3 km
    // for magnitude 4.4, and about 1e-4 g at 10 km for magnitude 1.
    return std::pow(
        10.0, -3.2 + 0.75 * magnitude - 1.6 * std::log10(std::sqrt(hypocentral_km * hypocentral_km + 1.0)));
}

Record synthesize_record(const RecordSource& source, Random& random) {
    const double hypocentral = std::hypot(source.distance_km, source.depth_km);
    const double duration = static_cast<double>(source.samples) * source.dt_s;
    // The cap keeps the quiet lead-in to 15 % of a short record: 20 s allows at most 3 s. The
    // number is drawn either way, so later draws don't shift.
    const double origin = std::min(random.uniform(PRE_EVENT_MIN_S, PRE_EVENT_MAX_S), 0.15 * duration);
    const double m = source.magnitude;
    // P and S start together and separate with distance. At 9 km they arrive 2.8 s and 5.0 s after
    // the origin.
    const Phases phases{origin + hypocentral / P_VELOCITY_KM_S, origin + hypocentral / S_VELOCITY_KM_S,
                        0.3 + 0.25 * m, 0.1 + 0.08 * m + 0.02 * hypocentral,
                        0.8 + 1.2 * m + 0.03 * hypocentral};

    // One standard deviation multiplies or divides the median by about 1.58.
    const double horizontal_peak =
        median_pga_g(m, hypocentral) * std::pow(10.0, PGA_SCATTER_LOG10 * random.normal());
    // All three peaks derive from the shared horizontal one, so a strong record is strong on each
    // component. Braced initialisers are evaluated left to right, which fixes the order of these
    // draws.
    const std::array<double, COMPONENT_COUNT> peaks{
        horizontal_peak * std::exp(HORIZONTAL_SCATTER_LN * random.normal()),
        horizontal_peak * std::exp(HORIZONTAL_SCATTER_LN * random.normal()),
        horizontal_peak * random.uniform(VERTICAL_RATIO_MIN, VERTICAL_RATIO_MAX)};
    // P waves arrive steeply and show mostly on the vertical, S waves on the horizontals.
    constexpr std::array<double, COMPONENT_COUNT> P_WEIGHTS{0.3, 0.3, 0.8};
    constexpr std::array<double, COMPONENT_COUNT> S_WEIGHTS{1.0, 1.0, 0.6};

    const double corner = brune_corner_hz(m);
    // At 0.01 s sampling the 20 Hz cut applies; at 0.02 s the Nyquist frequency is 25 Hz and the
    // cut drops to 15 Hz.
    const double high_cut = std::min(HIGH_CUT_HZ, HIGH_CUT_NYQUIST_FRACTION * 0.5 / source.dt_s);
    // Fourth-order Butterworth low-pass as two sections, and the source's f^2 rise below the corner.
    const std::array<Biquad, 3> filters{Biquad::low_pass(high_cut, 0.5412, source.dt_s),
                                        Biquad::low_pass(high_cut, 1.3066, source.dt_s),
                                        Biquad::high_pass(corner, std::numbers::sqrt2 / 2.0, source.dt_s)};

    Record record;
    record.dt_s = source.dt_s;
    for (std::size_t c = 0; c < COMPONENT_COUNT; ++c) {
        std::vector<double> signal =
            enveloped_noise(phases, P_WEIGHTS[c], S_WEIGHTS[c], source.dt_s, source.samples, random);
        // Filtering changes the peak, so scaling has to follow it for the component to end at its
        // drawn value.
        for (const Biquad& filter : filters) filter.apply(signal);
        scale_to_peak(signal, peaks[c]);
        record.components[c] = std::move(signal);
    }
    return record;
}

}  // namespace fixture
