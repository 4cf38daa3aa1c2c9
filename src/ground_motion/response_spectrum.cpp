#include "ground_motion/response_spectrum.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "ground_motion/oscillator_step.h"
#include "ground_motion/parallel_tasks.h"

namespace ground_motion {
namespace {

using detail::step_matrices;
using detail::StepMatrices;

// A few oscillators driven by the same record at once. Each step of one oscillator depends on its
// previous step, so a single oscillator waits on its own arithmetic; stepping LANES of them side by
// side keeps the processor busy and lets the compiler use vector instructions. Every oscillator goes
// through exactly the operations, in the same order, of a lone one, so results do not depend on the
// grouping. Unused lanes have zero coefficients and stay at rest.
struct OscillatorBank : detail::StepLanes<8> {
    static constexpr std::size_t LANES = 8;
    std::array<double, LANES> stiffness{};

    void set(std::size_t lane, double period_s, double damping, double dt) {
        const double omega = 2.0 * std::numbers::pi / period_s;
        set_lane(lane, omega, damping, dt);
        stiffness[lane] = omega * omega;
    }

    // Pseudo-spectral acceleration of each lane's oscillator from rest: ω² × its peak relative displacement.
    STEPPING_CLONES std::array<double, LANES> peaks(const std::vector<double>& ground_acceleration) const {
        std::array<double, LANES> u{}, v{}, peak{};
        const std::size_t n = ground_acceleration.size();
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const double p0 = -ground_acceleration[i];
            const double p1 = -ground_acceleration[i + 1];
            // Kept a loop (not unrolled into scalar code) so that it is vectorised across the lanes.
#pragma GCC unroll 1
            for (std::size_t l = 0; l < LANES; ++l) {
                const double u1 = a11[l] * u[l] + a12[l] * v[l] + b11[l] * p0 + b12[l] * p1;
                const double v1 = a21[l] * u[l] + a22[l] * v[l] + b21[l] * p0 + b22[l] * p1;
                u[l] = u1;
                v[l] = v1;
                const double magnitude = std::abs(u1);
                peak[l] = peak[l] < magnitude ? magnitude : peak[l];
            }
        }
        for (std::size_t l = 0; l < LANES; ++l) peak[l] *= stiffness[l];
        return peak;
    }
};

void check_arguments(double dt, double damping) {
    if (!(dt > 0.0)) throw std::invalid_argument("the sampling interval must be positive");
    if (!(damping >= 0.0 && damping < 1.0)) throw std::invalid_argument("damping must be in [0, 1)");
}

}  // namespace

OscillatorResponse oscillator_response(const std::vector<double>& ground_acceleration, double dt,
                                       double period_s, double damping) {
    check_arguments(dt, damping);
    if (!(period_s > 0.0)) throw std::invalid_argument("the oscillator period must be positive");
    const double omega = 2.0 * std::numbers::pi / period_s;
    const StepMatrices m = step_matrices(omega, damping, dt);
    const std::size_t n = ground_acceleration.size();
    OscillatorResponse r;
    r.displacement.assign(n, 0.0);
    r.velocity.assign(n, 0.0);
    r.absolute_acceleration.assign(n, 0.0);
    double u = 0.0;
    double v = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double p0 = -ground_acceleration[i];
        const double p1 = -ground_acceleration[i + 1];
        const double u1 = m.a11 * u + m.a12 * v + m.b11 * p0 + m.b12 * p1;
        const double v1 = m.a21 * u + m.a22 * v + m.b21 * p0 + m.b22 * p1;
        u = u1;
        v = v1;
        r.displacement[i + 1] = u;
        r.velocity[i + 1] = v;
        r.absolute_acceleration[i + 1] = -(omega * omega * u + 2.0 * damping * omega * v);
    }
    return r;
}

std::vector<std::vector<double>> response_spectra(std::span<const std::vector<double>> ground_accelerations,
                                                  double dt, const std::vector<double>& periods_s,
                                                  double damping) {
    check_arguments(dt, damping);
    std::vector<std::vector<double>> spectra;
    spectra.reserve(ground_accelerations.size());
    for (const auto& record : ground_accelerations) {
        double ground_peak = 0.0;
        for (const double a : record) ground_peak = std::max(ground_peak, std::abs(a));
        spectra.emplace_back(periods_s.size(), ground_peak);
    }
    std::vector<std::size_t> oscillators;
    for (std::size_t j = 0; j < periods_s.size(); ++j) {
        if (periods_s[j] > 0.0) oscillators.push_back(j);
    }

    // One task is a bank of oscillators under one record; each writes its own elements of the spectra.
    const std::size_t banks = (oscillators.size() + OscillatorBank::LANES - 1) / OscillatorBank::LANES;
    share_tasks(banks * ground_accelerations.size(), [&](std::size_t task) {
        const std::size_t record = task / banks;
        const std::size_t first = task % banks * OscillatorBank::LANES;
        const std::size_t count = std::min(OscillatorBank::LANES, oscillators.size() - first);
        OscillatorBank bank{};
        for (std::size_t l = 0; l < count; ++l) bank.set(l, periods_s[oscillators[first + l]], damping, dt);
        const auto peaks = bank.peaks(ground_accelerations[record]);
        for (std::size_t l = 0; l < count; ++l) spectra[record][oscillators[first + l]] = peaks[l];
    });
    return spectra;
}

std::vector<double> response_spectrum(const std::vector<double>& ground_acceleration, double dt,
                                      const std::vector<double>& periods_s, double damping) {
    return std::move(response_spectra(std::span(&ground_acceleration, 1), dt, periods_s, damping).front());
}

}  // namespace ground_motion
