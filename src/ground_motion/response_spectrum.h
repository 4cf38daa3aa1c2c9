#pragma once

#include <vector>

namespace ground_motion {

// Relative displacement and velocity of a damped single-degree-of-freedom oscillator under ground
// acceleration, at every sample.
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

// Peak absolute acceleration of the oscillator at each period (the elastic acceleration spectrum), in the
// unit of the ground acceleration. A period that is zero or negative is a rigid oscillator: the peak
// ground acceleration.
std::vector<double> response_spectrum(const std::vector<double>& ground_acceleration, double dt,
                                      const std::vector<double>& periods_s, double damping);

}  // namespace ground_motion
