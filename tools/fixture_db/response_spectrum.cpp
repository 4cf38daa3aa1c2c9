/*
 * Computes how strongly damped oscillators of many periods respond to a recorded ground motion.
 * For each period, step_coefficients() reduces the exact solution over one sampling interval to
 * eight constants, and response_spectrum() applies them sample by sample while tracking the
 * largest displacement. The constants depend on period, damping and interval alone, so one set
 * serves all samples and components.
 */
#include "response_spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fixture {

namespace {

constexpr int LOG_SPACED_PERIODS = 100;
constexpr double SHORTEST_PERIOD_S = 0.01;
constexpr double LONGEST_PERIOD_S = 10.0;
constexpr double CATALOGUE_SHORT_PERIOD_S = 0.3;

// Coefficients of one step: [u, v](k+1) = A [u, v](k) + B [p(k), p(k+1)], with p the load per unit mass.
struct StepCoefficients {
    double a11, a12, a21, a22;
    double b11, b12, b21, b22;
};

// Needs a positive period and dt, and damping below 1, since root is a divisor. The a terms carry
// the free vibration over one step; the b terms add the load running linearly from p(k) to p(k+1).
// As a check, once decay has fallen to 0, b11 + b12 is 1 / stiffness, the static displacement
// under a constant unit load, and b21 + b22 is 0.
StepCoefficients step_coefficients(double period, double damping, double dt) {
    const double omega = 2.0 * std::numbers::pi / period;
    const double stiffness = omega * omega;
    const double root = std::sqrt(1.0 - damping * damping);
    const double omega_d = omega * root;
    const double decay = std::exp(-damping * omega * dt);
    const double s = std::sin(omega_d * dt);
    const double c = std::cos(omega_d * dt);
    const double zr = damping / root;
    const double two_z_wdt = 2.0 * damping / (omega * dt);

    StepCoefficients k;
    k.a11 = decay * (zr * s + c);
    k.a12 = decay * s / omega_d;
    k.a21 = -decay * omega / root * s;
    k.a22 = decay * (c - zr * s);
    k.b11 = (two_z_wdt +
             decay * (((1.0 - 2.0 * damping * damping) / (omega_d * dt) - zr) * s - (1.0 + two_z_wdt) * c)) /
            stiffness;
    k.b12 =
        (1.0 - two_z_wdt + decay * ((2.0 * damping * damping - 1.0) / (omega_d * dt) * s + two_z_wdt * c)) /
        stiffness;
    k.b21 = (-1.0 / dt + decay * ((omega / root + damping / (dt * root)) * s + c / dt)) / stiffness;
    k.b22 = (1.0 - decay * (zr * s + c)) / (stiffness * dt);
    return k;
}

}  // namespace

std::vector<double> spectrum_periods() {
    std::vector<double> periods;
    const double first = std::log10(SHORTEST_PERIOD_S);
    const double span = std::log10(LONGEST_PERIOD_S) - first;
    for (int k = 0; k < LOG_SPACED_PERIODS; ++k) {
        // Dividing by 99 puts both end periods on the grid, with 33 steps to a decade; k = 66
        // falls on 1 s.
        periods.push_back(std::pow(10.0, first + span * k / (LOG_SPACED_PERIODS - 1)));
    }
    // 0.3 s lies between grid points, so it is inserted at its sorted place, making 101 periods in
    // ascending order.
    periods.insert(std::upper_bound(periods.begin(), periods.end(), CATALOGUE_SHORT_PERIOD_S),
                   CATALOGUE_SHORT_PERIOD_S);
    return periods;
}

std::array<std::vector<double>, COMPONENT_COUNT> response_spectrum(const Record& record,
                                                                   const std::vector<double>& periods,
                                                                   double damping) {
    std::array<std::vector<double>, COMPONENT_COUNT> spectra;
    for (auto& spectrum : spectra) spectrum.assign(periods.size(), 0.0);
    const std::size_t n = record.samples();
    const auto& ew = record.components[0];
    const auto& ns = record.components[1];
    const auto& ud = record.components[2];

    for (std::size_t j = 0; j < periods.size(); ++j) {
        const StepCoefficients k = step_coefficients(periods[j], damping, record.dt_s);
        const double omega = 2.0 * std::numbers::pi / periods[j];
        const double stiffness = omega * omega;
        // The three components step together: independent chains keep the processor busy.
        double u[3] = {0.0, 0.0, 0.0};
        double v[3] = {0.0, 0.0, 0.0};
        double peak[3] = {0.0, 0.0, 0.0};
        // Writing i + 1 < n keeps the unsigned arithmetic from wrapping when the record is empty.
        // With fewer than two samples there is no step and the spectra stay zero.
        for (std::size_t i = 0; i + 1 < n; ++i) {
            // Seen from the moving ground, an acceleration a loads the unit mass with -a.
            const double p0[3] = {-ew[i], -ns[i], -ud[i]};
            const double p1[3] = {-ew[i + 1], -ns[i + 1], -ud[i + 1]};
            for (int c = 0; c < 3; ++c) {
                // Both new values need the old u and v, so neither may be stored before the other
                // is computed.
                const double u1 = k.a11 * u[c] + k.a12 * v[c] + k.b11 * p0[c] + k.b12 * p1[c];
                const double v1 = k.a21 * u[c] + k.a22 * v[c] + k.b21 * p0[c] + k.b22 * p1[c];
                u[c] = u1;
                v[c] = v1;
                peak[c] = std::max(peak[c], std::abs(u1));
            }
        }
        // Pseudo-spectral acceleration, as strong-motion databases publish it: ω² × peak relative
        // displacement.
        for (std::size_t c = 0; c < COMPONENT_COUNT; ++c) spectra[c][j] = stiffness * peak[c];
    }
    return spectra;
}

}  // namespace fixture
