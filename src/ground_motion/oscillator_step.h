#pragma once

#include <array>
#include <cmath>
#include <cstddef>

// The stepping of the exact piecewise-linear oscillator solver, shared by the response and the rotated
// spectra so that both see the same displacements.
namespace ground_motion::detail {

// One step of the exact solution: [u, v](k+1) = A·[u, v](k) + B·[p(k), p(k+1)], p = −a_g.
struct StepMatrices {
    double a11, a12, a21, a22;
    double b11, b12, b21, b22;
};

inline StepMatrices step_matrices(double omega, double damping, double dt) {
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

// The step coefficients of several oscillators side by side, one lane each; unused lanes stay zero.
template <std::size_t LANES>
struct StepLanes {
    std::array<double, LANES> a11{}, a12{}, a21{}, a22{}, b11{}, b12{}, b21{}, b22{};

    void set_lane(std::size_t lane, double omega, double damping, double dt) {
        const StepMatrices m = step_matrices(omega, damping, dt);
        a11[lane] = m.a11;
        a12[lane] = m.a12;
        a21[lane] = m.a21;
        a22[lane] = m.a22;
        b11[lane] = m.b11;
        b12[lane] = m.b12;
        b21[lane] = m.b21;
        b22[lane] = m.b22;
    }
};

}  // namespace ground_motion::detail

// On x86-64 Linux the stepping loops are also compiled for processors with AVX2 (four lanes per
// instruction rather than two), the copy being chosen when the program loads. AVX2 alone brings no fused
// multiply-add, so both copies round exactly alike. (ThreadSanitizer cannot run the load-time choice: one
// copy there.)
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(__SANITIZE_THREAD__)
#define STEPPING_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define STEPPING_CLONES
#endif
