#include "ground_motion/response_spectrum.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace ground_motion {
namespace {

// One step of the exact solution: [u, v](k+1) = A·[u, v](k) + B·[p(k), p(k+1)], p = −a_g.
struct StepMatrices {
    double a11, a12, a21, a22;
    double b11, b12, b21, b22;
};

StepMatrices step_matrices(double omega, double damping, double dt) {
    const double root = std::sqrt(1.0 - damping * damping);
    const double omega_d = omega * root;
    const double decay = std::exp(-damping * omega * dt);
    const double s = std::sin(omega_d * dt);
    const double c = std::cos(omega_d * dt);
    const double ratio = damping / root;
    const double k = omega * omega;
    const double z2 = 2.0 * damping / (omega * dt);
    const double wd_dt = omega_d * dt;

    StepMatrices m{};
    m.a11 = decay * (ratio * s + c);
    m.a12 = decay * s / omega_d;
    m.a21 = -omega / root * decay * s;
    m.a22 = decay * (c - ratio * s);
    m.b11 = (z2 + decay * (((1.0 - 2.0 * damping * damping) / wd_dt - ratio) * s - (1.0 + z2) * c)) / k;
    m.b12 = (1.0 - z2 + decay * ((2.0 * damping * damping - 1.0) / wd_dt * s + z2 * c)) / k;
    m.b21 = (-1.0 / dt + decay * ((omega / root + damping / (dt * root)) * s + c / dt)) / k;
    m.b22 = (1.0 - decay * (ratio * s + c)) / (k * dt);
    return m;
}

// On x86-64 Linux the stepping loop is also compiled for processors with AVX2 (four lanes per instruction
// rather than two), the copy being chosen when the program loads. AVX2 alone brings no fused multiply-add,
// so both copies round exactly alike. (ThreadSanitizer cannot run the load-time choice: one copy there.)
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(__SANITIZE_THREAD__)
#define STEPPING_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define STEPPING_CLONES
#endif

// A few oscillators driven by the same record at once. Each step of one oscillator depends on its
// previous step, so a single oscillator waits on its own arithmetic; stepping LANES of them side by
// side keeps the processor busy and lets the compiler use vector instructions. Every oscillator goes
// through exactly the operations, in the same order, of a lone one, so results do not depend on the
// grouping. Unused lanes have zero coefficients and stay at rest.
struct OscillatorBank {
    static constexpr std::size_t LANES = 8;
    std::array<double, LANES> a11, a12, a21, a22, b11, b12, b21, b22, stiffness, viscous;

    void set(std::size_t lane, double period_s, double damping, double dt) {
        const double omega = 2.0 * std::numbers::pi / period_s;
        const StepMatrices m = step_matrices(omega, damping, dt);
        a11[lane] = m.a11;
        a12[lane] = m.a12;
        a21[lane] = m.a21;
        a22[lane] = m.a22;
        b11[lane] = m.b11;
        b12[lane] = m.b12;
        b21[lane] = m.b21;
        b22[lane] = m.b22;
        stiffness[lane] = omega * omega;
        viscous[lane] = 2.0 * damping * omega;
    }

    // Peak absolute acceleration of each lane's oscillator, from rest.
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
                // The spring and the damper are the only forces on the mass.
                const double force = std::abs(stiffness[l] * u1 + viscous[l] * v1);
                peak[l] = peak[l] < force ? force : peak[l];
            }
        }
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

    // One task is a bank of oscillators under one record; workers take the next task until none is left.
    // Each task writes its own elements of the spectra only.
    const std::size_t banks = (oscillators.size() + OscillatorBank::LANES - 1) / OscillatorBank::LANES;
    const std::size_t tasks = banks * ground_accelerations.size();
    std::atomic<std::size_t> next_task{0};
    const auto work = [&] {
        for (std::size_t task; (task = next_task.fetch_add(1, std::memory_order_relaxed)) < tasks;) {
            const std::size_t record = task / banks;
            const std::size_t first = task % banks * OscillatorBank::LANES;
            const std::size_t count = std::min(OscillatorBank::LANES, oscillators.size() - first);
            OscillatorBank bank{};
            for (std::size_t l = 0; l < count; ++l)
                bank.set(l, periods_s[oscillators[first + l]], damping, dt);
            const auto peaks = bank.peaks(ground_accelerations[record]);
            for (std::size_t l = 0; l < count; ++l) spectra[record][oscillators[first + l]] = peaks[l];
        }
    };
    const std::size_t workers =
        std::min<std::size_t>(tasks, std::max(1U, std::thread::hardware_concurrency()));
    std::vector<std::jthread> helpers;
    helpers.reserve(workers);
    for (std::size_t k = 1; k < workers; ++k) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no thread to spare: the workers already running and this one share the rest
        }
    }
    work();
    helpers.clear();  // joins: the helpers may still be on their last task
    return spectra;
}

std::vector<double> response_spectrum(const std::vector<double>& ground_acceleration, double dt,
                                      const std::vector<double>& periods_s, double damping) {
    return std::move(response_spectra(std::span(&ground_acceleration, 1), dt, periods_s, damping).front());
}

}  // namespace ground_motion
