#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "ground_motion/response_spectrum.h"

namespace ground_motion {
namespace {

constexpr double PI = std::numbers::pi;

// Classical fourth-order Runge–Kutta on a step 1/substeps of dt, with the ground acceleration linear
// between samples: an independent reference for the exact solver.
std::vector<double> runge_kutta_displacement(const std::vector<double>& ag, double dt, double period,
                                             double damping, int substeps) {
    const double omega = 2.0 * PI / period;
    const double h = dt / substeps;
    const auto derivative = [&](double u, double v, double a) {
        return std::array<double, 2>{v, -a - 2.0 * damping * omega * v - omega * omega * u};
    };
    std::vector<double> out(ag.size(), 0.0);
    double u = 0.0;
    double v = 0.0;
    for (std::size_t i = 0; i + 1 < ag.size(); ++i) {
        for (int s = 0; s < substeps; ++s) {
            const auto at = [&](double fraction) { return ag[i] + (ag[i + 1] - ag[i]) * fraction; };
            const double f0 = static_cast<double>(s) / substeps;
            const double fm = (s + 0.5) / substeps;
            const double f1 = static_cast<double>(s + 1) / substeps;
            const auto k1 = derivative(u, v, at(f0));
            const auto k2 = derivative(u + 0.5 * h * k1[0], v + 0.5 * h * k1[1], at(fm));
            const auto k3 = derivative(u + 0.5 * h * k2[0], v + 0.5 * h * k2[1], at(fm));
            const auto k4 = derivative(u + h * k3[0], v + h * k3[1], at(f1));
            u += h / 6.0 * (k1[0] + 2 * k2[0] + 2 * k3[0] + k4[0]);
            v += h / 6.0 * (k1[1] + 2 * k2[1] + 2 * k3[1] + k4[1]);
        }
        out[i + 1] = u;
    }
    return out;
}

std::vector<double> irregular_record(std::size_t n, double dt) {
    std::vector<double> a(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = dt * static_cast<double>(i);
        a[i] = 0.3 * std::sin(7.1 * t) * std::exp(-0.4 * t) + 0.1 * std::cos(23.0 * t + 0.3) +
               (i % 17 == 0 ? 0.05 : 0.0);
    }
    return a;
}

TEST(OscillatorResponse, MatchesFineStepRungeKutta) {
    const double dt = 0.01;
    const std::vector<double> ag = irregular_record(1500, dt);
    for (const double period : {0.05, 0.3, 1.0, 4.0}) {
        for (const double damping : {0.0, 0.02, 0.05, 0.2}) {
            SCOPED_TRACE(testing::Message() << "T = " << period << ", damping = " << damping);
            const std::vector<double> exact = oscillator_response(ag, dt, period, damping).displacement;
            const std::vector<double> reference = runge_kutta_displacement(ag, dt, period, damping, 64);
            double scale = 0.0;
            for (const double u : reference) scale = std::max(scale, std::abs(u));
            for (std::size_t i = 0; i < ag.size(); ++i)
                ASSERT_NEAR(exact[i], reference[i], 1e-5 * scale) << i;
        }
    }
}

// A unit impulse of ground acceleration (one sample of height 1/dt) leaves u = −e^{−ζωt}·sin(ω_d t)/ω_d.
TEST(OscillatorResponse, ImpulseFollowsTheAnalyticFreeVibration) {
    const double dt = 1e-4;
    const std::size_t n = 30001;
    std::vector<double> ag(n, 0.0);
    ag[1] = 1.0 / dt;
    for (const double damping : {0.0, 0.05, 0.1}) {
        SCOPED_TRACE(damping);
        const double period = 0.8;
        const double omega = 2.0 * PI / period;
        const double omega_d = omega * std::sqrt(1.0 - damping * damping);
        const std::vector<double> u = oscillator_response(ag, dt, period, damping).displacement;
        for (std::size_t i = 100; i < n; i += 97) {
            const double t = dt * static_cast<double>(i - 1);
            const double expected = -std::exp(-damping * omega * t) * std::sin(omega_d * t) / omega_d;
            ASSERT_NEAR(u[i], expected, 2e-4 / omega) << t;
        }
    }
}

TEST(ResponseSpectrum, HarmonicResonanceAndLimits) {
    // Undamped steady state under a0·sin(Ωt): |u| ≤ a0/|ω² − Ω²| plus the free part; at short periods the
    // oscillator follows the ground, so Sa → PGA; a period of zero is the rigid case exactly.
    const double dt = 0.002;
    std::vector<double> ag(20001);
    for (std::size_t i = 0; i < ag.size(); ++i)
        ag[i] = 0.2 * std::sin(2.0 * PI * 1.0 * dt * static_cast<double>(i));
    const std::vector<double> periods = {0.0, 0.01, 1.0, 10.0};
    const std::vector<double> sa = response_spectrum(ag, dt, periods, 0.05);
    EXPECT_DOUBLE_EQ(sa[0], 0.2);
    EXPECT_NEAR(sa[1], 0.2, 0.002);
    // At resonance with 5 % damping the steady amplitude is a0/(2ζ) = 2 g, reached after many cycles.
    EXPECT_NEAR(sa[2], 0.2 / (2.0 * 0.05), 0.05 * 2.0);
    EXPECT_LT(sa[3], 0.2);

    // The spectrum is ω² × the peak relative displacement, not the peak absolute acceleration (they part
    // most at long periods and high damping).
    for (const double damping : {0.02, 0.1, 0.2}) {
        const auto r = oscillator_response(ag, dt, 3.7, damping);
        double peak = 0.0;
        double absolute = 0.0;
        for (const double u : r.displacement) peak = std::max(peak, std::abs(u));
        for (const double a : r.absolute_acceleration) absolute = std::max(absolute, std::abs(a));
        const double omega = 2.0 * PI / 3.7;
        const double psa = response_spectrum(ag, dt, {3.7}, damping)[0];
        EXPECT_DOUBLE_EQ(psa, omega * omega * peak);
        if (damping == 0.2) EXPECT_GT(std::abs(psa - absolute), 0.01 * absolute);
    }
}

// A record of three samples worked by hand: from rest, u(1) = b12·p(1), v(1) = b22·p(1) and
// u(2) = a11·u(1) + a12·v(1) + b11·p(1) for a_g = {0, 1, 0}, p = −a_g, with the exact step coefficients of
// Nigam and Jennings (ζ = 5 %, T = 0.5 s, dt = 0.1 s).
TEST(ResponseSpectrum, ShortRecordByHand) {
    const double dt = 0.1;
    const double damping = 0.05;
    const double omega = 2.0 * PI / 0.5;
    const double root = std::sqrt(1.0 - damping * damping);
    const double omega_d = omega * root;
    const double decay = std::exp(-damping * omega * dt);
    const double s = std::sin(omega_d * dt);
    const double c = std::cos(omega_d * dt);
    const double k = omega * omega;
    const double z2 = 2.0 * damping / (omega * dt);
    const double a11 = decay * (damping / root * s + c);
    const double b11 =
        (z2 +
         decay * (((1.0 - 2.0 * damping * damping) / (omega_d * dt) - damping / root) * s - (1.0 + z2) * c)) /
        k;
    const double b12 =
        (1.0 - z2 + decay * ((2.0 * damping * damping - 1.0) / (omega_d * dt) * s + z2 * c)) / k;
    const double a12 = decay * s / omega_d;
    const double b22 = (1.0 - decay * (damping / root * s + c)) / (k * dt);
    const double u1 = -b12;
    const double u2 = -(a11 * b12 + a12 * b22 + b11);
    const double expected = k * std::max(std::abs(u1), std::abs(u2));
    EXPECT_NEAR(response_spectrum({0.0, 1.0, 0.0}, dt, {0.5}, damping)[0], expected, 1e-12 * expected);
}

// Periods are stepped several at a time: each must come out exactly as its lone oscillator, whatever its
// neighbours, with rigid periods anywhere in the list and a count that does not fill the last group.
TEST(ResponseSpectrum, EachPeriodIsItsLoneOscillatorsPeak) {
    const double dt = 0.01;
    const std::vector<double> ag = irregular_record(1200, dt);
    std::vector<double> periods;
    for (int k = 0; k < 19; ++k) periods.push_back(0.02 * std::pow(1.4, k));
    periods[3] = 0.0;
    periods[11] = -1.0;
    for (const double damping : {0.0, 0.05, 0.2}) {
        SCOPED_TRACE(damping);
        const std::vector<double> sa = response_spectrum(ag, dt, periods, damping);
        ASSERT_EQ(sa.size(), periods.size());
        for (std::size_t j = 0; j < periods.size(); ++j) {
            double peak = 0.0;
            if (periods[j] > 0.0) {
                for (const double u : oscillator_response(ag, dt, periods[j], damping).displacement)
                    peak = std::max(peak, std::abs(u));
                const double omega = 2.0 * PI / periods[j];
                peak *= omega * omega;
            } else {
                for (const double a : ag) peak = std::max(peak, std::abs(a));
            }
            EXPECT_EQ(sa[j], peak) << "T = " << periods[j];
        }
    }
    EXPECT_TRUE(response_spectrum(ag, dt, {}, 0.05).empty());
    EXPECT_EQ(response_spectrum({}, dt, {0.5, 0.0}, 0.05), (std::vector<double>{0.0, 0.0}));
}

// The work on several records is shared among threads: each record's spectrum is still its own.
TEST(ResponseSpectrum, SeveralRecordsGiveEachItsOwnSpectrum) {
    const double dt = 0.01;
    std::vector<std::vector<double>> records = {irregular_record(900, dt), irregular_record(1300, dt), {}};
    for (double& a : records[1]) a *= -0.5;
    records.push_back(std::vector<double>(records[0].rbegin(), records[0].rend()));
    std::vector<double> periods = {0.0};
    for (int k = 0; k < 21; ++k) periods.push_back(0.03 * std::pow(1.3, k));
    const auto spectra = response_spectra(records, dt, periods, 0.05);
    ASSERT_EQ(spectra.size(), records.size());
    for (std::size_t r = 0; r < records.size(); ++r) {
        EXPECT_EQ(spectra[r], response_spectrum(records[r], dt, periods, 0.05)) << r;
    }
    EXPECT_NE(spectra[0], spectra[3]);
    EXPECT_TRUE(response_spectra({}, dt, periods, 0.05).empty());
    EXPECT_THROW(response_spectra(records, dt, periods, -0.1), std::invalid_argument);
}

TEST(ResponseSpectrum, RejectsArgumentsOutsideTheModel) {
    const std::vector<double> ag = {0.0, 1.0, 0.0};
    EXPECT_THROW(response_spectrum(ag, 0.0, {1.0}, 0.05), std::invalid_argument);
    EXPECT_THROW(response_spectrum(ag, 0.01, {1.0}, 1.0), std::invalid_argument);
    EXPECT_THROW(oscillator_response(ag, 0.01, 0.0, 0.05), std::invalid_argument);
}

}  // namespace
}  // namespace ground_motion
