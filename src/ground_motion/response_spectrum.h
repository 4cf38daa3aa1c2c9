#pragma once

#include <span>
#include <vector>

namespace ground_motion {

// Relative displacement and velocity, and absolute acceleration, of a damped single-degree-of-freedom
// oscillator under ground acceleration, at every sample.
struct OscillatorResponse {
    std::vector<double> displacement;
    std::vector<double> velocity;
    std::vector<double> absolute_acceleration;
};

// Exact response to ground acceleration that is linear between samples (Nigam and Jennings, 1969),
// from rest: ü + 2ζωu̇ + ω²u = −a_g. Units follow the acceleration (g in, g·s² out for displacement).
// `period_s` > 0 and 0 ≤ `damping` < 1.
OscillatorResponse oscillator_response(const std::vector<double>& ground_acceleration, double dt,
                                       double period_s, double damping);

// Pseudo-spectral acceleration at each period, PSA = ω² × the peak relative displacement (the measure of
// strong-motion databases and ground-motion models), in the unit of the ground acceleration. A period that
// is zero or negative is a rigid oscillator: the peak ground acceleration.
std::vector<double> response_spectrum(const std::vector<double>& ground_acceleration, double dt,
                                      const std::vector<double>& periods_s, double damping);

// The spectra of several records sampled at the same `dt`, at the same periods, one per record in their
// order. The work is shared among at most as many threads as the machine has cores, the caller's
// included; the results do not depend on how it was shared.
std::vector<std::vector<double>> response_spectra(std::span<const std::vector<double>> ground_accelerations,
                                                  double dt, const std::vector<double>& periods_s,
                                                  double damping);

}  // namespace ground_motion
