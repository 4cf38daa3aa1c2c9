#include <gtest/gtest.h>

// The test programs' precompiled header brings in cpp-httplib and with it <resolv.h>, whose macro `_res`
// renames a parameter of Eigen's matrix product.
#undef _res
#include <Eigen/Dense>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "common/error.h"
#include "ground_motion/event_station_terms.h"

namespace ground_motion {
namespace {

// A one-way layout: `groups` groups of `per_group` records, each group's records at one level of `factor`
// and all at level 0 of the other. Group means are spread by `between` around 0.1, records by `within`.
enum class Factor { Event, Station };

struct OneWayCase {
    const char* name;
    Factor factor;
    int groups;
    int per_group;
    double between;
    double within;
    bool boundary;  // whether the data put the grouped variance on the boundary (checked, so that it is
                    // tested)
};

std::vector<ResidualRecord> one_way_records(const OneWayCase& c, std::mt19937_64& random) {
    std::normal_distribution<double> unit(0.0, 1.0);
    std::vector<ResidualRecord> records;
    for (int g = 0; g < c.groups; ++g) {
        const double mean = 0.1 + c.between * unit(random);
        for (int k = 0; k < c.per_group; ++k) {
            const auto group = static_cast<std::size_t>(g);
            const double residual = mean + c.within * unit(random);
            records.push_back(c.factor == Factor::Event ? ResidualRecord{group, 0, residual}
                                                        : ResidualRecord{0, group, residual});
        }
    }
    return records;
}

// The maximum-likelihood solution of a balanced one-way layout (k groups of m) in closed form: with SSW and
// SSB the within- and between-group sums of squares, σ² = SSW / (k(m-1)) and σ² + mτ² = SSB / k, unless that
// makes τ² negative; then τ² = 0 and σ² = (SSW + SSB) / n. The term of group i is mτ²/(σ² + mτ²)·(ȳ_i - ȳ),
// with conditional variance σ²τ²/(σ² + mτ²).
struct OneWaySolution {
    double c, tau, phi, log_likelihood;
    std::vector<double> terms;
    double standard_error;
};

OneWaySolution one_way_solution(const std::vector<double>& values, int k, int m) {
    const double n = static_cast<double>(k * m);
    double grand = 0.0;
    for (const double v : values) grand += v;
    grand /= n;
    std::vector<double> means(static_cast<std::size_t>(k), 0.0);
    for (int i = 0; i < k * m; ++i)
        means[static_cast<std::size_t>(i / m)] += values[static_cast<std::size_t>(i)] / m;
    double ssw = 0.0, ssb = 0.0;
    for (int i = 0; i < k * m; ++i) {
        const double d = values[static_cast<std::size_t>(i)] - means[static_cast<std::size_t>(i / m)];
        ssw += d * d;
    }
    for (const double mean : means) ssb += m * (mean - grand) * (mean - grand);
    const double log_2pi = std::log(2.0 * std::numbers::pi);
    OneWaySolution s{grand, 0.0, 0.0, 0.0, {}, 0.0};
    double sigma2 = ssw / (k * (m - 1));
    const double lambda = ssb / k;
    if (lambda > sigma2) {
        s.tau = std::sqrt((lambda - sigma2) / m);
        s.log_likelihood = -0.5 * (n * log_2pi + k * (m - 1) * std::log(sigma2) + k * std::log(lambda) + n);
    } else {
        sigma2 = (ssw + ssb) / n;
        s.log_likelihood = -0.5 * n * (log_2pi + std::log(sigma2) + 1.0);
    }
    s.phi = std::sqrt(sigma2);
    const double tau2 = s.tau * s.tau;
    for (const double mean : means) s.terms.push_back(m * tau2 / (sigma2 + m * tau2) * (mean - grand));
    s.standard_error = std::sqrt(sigma2 * tau2 / (sigma2 + m * tau2));
    return s;
}

TEST(EventStationTerms, BalancedOneWayLayoutsMatchTheClosedForm) {
    const OneWayCase cases[] = {
        {"events, clear between-event spread", Factor::Event, 12, 5, 0.19, 0.22, false},
        {"events, between-event spread below the noise: τ on the boundary", Factor::Event, 10, 4, 0.01, 0.3,
         true},
        {"stations, clear station-to-station spread", Factor::Station, 15, 8, 0.26, 0.22, false},
        {"stations, φS2S on the boundary", Factor::Station, 6, 3, 0.0, 0.2, true},
        {"two groups of two", Factor::Event, 2, 2, 1.0, 0.1, false},
    };
    std::mt19937_64 random(35);
    for (const OneWayCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ResidualRecord> records = one_way_records(c, random);
        std::vector<double> values;
        for (const ResidualRecord& r : records) values.push_back(r.residual);
        const OneWaySolution expected = one_way_solution(values, c.groups, c.per_group);
        ASSERT_EQ(expected.tau == 0.0, c.boundary);
        const auto groups = static_cast<std::size_t>(c.groups);
        const bool events = c.factor == Factor::Event;
        const EventStationFit fit =
            fit_event_station_terms(records, events ? groups : 1, events ? 1 : groups);

        const double grouped_sd = events ? fit.tau : fit.phi_s2s;
        const double single_level_sd = events ? fit.phi_s2s : fit.tau;
        const auto& grouped_terms = events ? fit.event_terms : fit.station_terms;
        const auto& single_level_terms = events ? fit.station_terms : fit.event_terms;
        EXPECT_NEAR(fit.c, expected.c, 1e-12);
        EXPECT_NEAR(fit.phi_0, expected.phi, 1e-9);
        EXPECT_NEAR(fit.log_likelihood, expected.log_likelihood, 1e-10);
        if (expected.tau == 0.0) {
            EXPECT_EQ(grouped_sd, 0.0);
        } else {
            EXPECT_NEAR(grouped_sd, expected.tau, 1e-9);
        }
        ASSERT_EQ(grouped_terms.size(), groups);
        for (std::size_t i = 0; i < groups; ++i) {
            EXPECT_NEAR(grouped_terms[i].value, expected.terms[i], 1e-9);
            EXPECT_NEAR(grouped_terms[i].standard_error, expected.standard_error, 1e-9);
        }
        // A factor with a single level is the intercept again: its variance is 0.
        EXPECT_EQ(single_level_sd, 0.0);
        ASSERT_EQ(single_level_terms.size(), 1u);
        EXPECT_EQ(single_level_terms[0].value, 0.0);
        EXPECT_EQ(single_level_terms[0].standard_error, 0.0);
    }
}

// 26 records of 8 events at 5 stations, crossed and unbalanced (residuals drawn once from the published sizes
// and rounded to 3 decimals). The expected values were computed once with statsmodels 0.13.5 (Debian
// python3-statsmodels): MixedLM.from_formula("R ~ 1", data, groups=<one group for all>, re_formula="0",
// vc_formula={"event": "0 + C(event)", "station": "0 + C(station)"}).fit(reml=False, method=["lbfgs"],
// pgtol=1e-13, factr=1.0): fe_params, sqrt(vcomp), sqrt(scale), llf, random_effects and the square roots of
// the diagonal of random_effects_cov, written with 10 or 12 decimals. (With its default tolerances
// statsmodels stops about 1e-6 away in the standard deviations.)
const ResidualRecord STATSMODELS_RECORDS[] = {
    {0, 0, 0.151}, {0, 2, -0.063}, {0, 3, -0.859}, {0, 4, 0.305},  {1, 0, 0.346},  {1, 1, -0.030},
    {1, 4, 1.263}, {2, 0, 0.454},  {2, 1, 0.564},  {2, 2, 0.536},  {2, 3, -0.415}, {3, 3, 0.122},
    {3, 4, 1.036}, {4, 0, 0.783},  {4, 2, -0.066}, {4, 3, -0.155}, {4, 4, 0.995},  {5, 0, 0.142},
    {5, 1, 0.263}, {5, 2, -0.299}, {5, 4, 0.674},  {6, 0, -0.302}, {6, 4, 0.450},  {7, 0, 0.276},
    {7, 1, 0.335}, {7, 4, 0.779},
};
constexpr double STATSMODELS_C = 0.2027618924;
constexpr double STATSMODELS_TAU = 0.2233179655;
constexpr double STATSMODELS_PHI_S2S = 0.3867649932;
constexpr double STATSMODELS_PHI_0 = 0.2540750994;
constexpr double STATSMODELS_LOG_LIKELIHOOD = -11.8431343474;
constexpr double STATSMODELS_EVENT_TERMS[] = {-0.2336170342, 0.0630199817,  0.1700281406,  0.2207176166,
                                              0.1484830069,  -0.1091634669, -0.2784776774, 0.0190094328};
constexpr double STATSMODELS_STATION_TERMS[] = {0.0876512271, 0.0401797094, -0.1531695238, -0.5469102159,
                                                0.5722488031};
constexpr double STATSMODELS_EVENT_ERRORS[] = {0.128525419591, 0.138165479085, 0.129307848068,
                                               0.153346525361, 0.128525419591, 0.128510293242,
                                               0.151494088566, 0.138165479085};
constexpr double STATSMODELS_STATION_ERRORS[] = {0.116728058236, 0.143167238746, 0.142654432907,
                                                 0.143329504197, 0.116543302867};

TEST(EventStationTerms, CrossedUnbalancedLayoutMatchesStatsmodels) {
    const EventStationFit fit = fit_event_station_terms(STATSMODELS_RECORDS, 8, 5);
    EXPECT_NEAR(fit.c, STATSMODELS_C, 1e-8);
    EXPECT_NEAR(fit.tau, STATSMODELS_TAU, 1e-8);
    EXPECT_NEAR(fit.phi_s2s, STATSMODELS_PHI_S2S, 1e-8);
    EXPECT_NEAR(fit.phi_0, STATSMODELS_PHI_0, 1e-8);
    EXPECT_NEAR(fit.log_likelihood, STATSMODELS_LOG_LIKELIHOOD, 1e-9);
    ASSERT_EQ(fit.event_terms.size(), 8u);
    ASSERT_EQ(fit.station_terms.size(), 5u);
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        EXPECT_NEAR(fit.event_terms[i].value, STATSMODELS_EVENT_TERMS[i], 1e-8);
        EXPECT_NEAR(fit.event_terms[i].standard_error, STATSMODELS_EVENT_ERRORS[i], 1e-8);
    }
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE("station " + std::to_string(i));
        EXPECT_NEAR(fit.station_terms[i].value, STATSMODELS_STATION_TERMS[i], 1e-8);
        EXPECT_NEAR(fit.station_terms[i].standard_error, STATSMODELS_STATION_ERRORS[i], 1e-8);
    }
}

// The model written out densely, record by record: V = φ0²·I + τ²·Z_e Z_e' + φS2S²·Z_s Z_s'.
struct DenseModel {
    Eigen::VectorXd residuals;
    Eigen::MatrixXd events;    // Z_e, one column per event
    Eigen::MatrixXd stations;  // Z_s

    DenseModel(const std::vector<ResidualRecord>& records, std::size_t event_count, std::size_t station_count)
        : residuals(static_cast<Eigen::Index>(records.size())),
          events(Eigen::MatrixXd::Zero(residuals.size(), static_cast<Eigen::Index>(event_count))),
          stations(Eigen::MatrixXd::Zero(residuals.size(), static_cast<Eigen::Index>(station_count))) {
        for (Eigen::Index i = 0; i < residuals.size(); ++i) {
            const ResidualRecord& r = records[static_cast<std::size_t>(i)];
            residuals(i) = r.residual;
            events(i, static_cast<Eigen::Index>(r.event)) = 1.0;
            stations(i, static_cast<Eigen::Index>(r.station)) = 1.0;
        }
    }

    Eigen::MatrixXd covariance(double tau, double phi_s2s, double phi_0) const {
        const auto n = residuals.size();
        return phi_0 * phi_0 * Eigen::MatrixXd::Identity(n, n) + tau * tau * events * events.transpose() +
               phi_s2s * phi_s2s * stations * stations.transpose();
    }

    // The log of the normal density of the residuals.
    double log_likelihood(double c, double tau, double phi_s2s, double phi_0) const {
        const Eigen::LLT<Eigen::MatrixXd> v(covariance(tau, phi_s2s, phi_0));
        const Eigen::VectorXd centred = residuals.array() - c;
        const Eigen::MatrixXd l = v.matrixL();
        const double log_det = 2.0 * l.diagonal().array().log().sum();
        return -0.5 * (static_cast<double>(residuals.size()) * std::log(2.0 * std::numbers::pi) + log_det +
                       centred.dot(v.solve(centred)));
    }
};

// Checks a fit against the dense model: its log-likelihood is the density at its parameters and no nearby
// parameters give more; each term is E[b | R] = G Z' V⁻¹ (R - c) and its standard error the square root of
// the diagonal of G - G Z' V⁻¹ Z G, with G the terms' prior covariance.
void expect_dense_agreement(const std::vector<ResidualRecord>& records, std::size_t event_count,
                            std::size_t station_count, const EventStationFit& fit) {
    const DenseModel dense(records, event_count, station_count);
    const double best = dense.log_likelihood(fit.c, fit.tau, fit.phi_s2s, fit.phi_0);
    EXPECT_NEAR(fit.log_likelihood, best, 1e-9 * std::abs(best));
    constexpr double STEP = 1e-3;
    for (int parameter = 0; parameter < 4; ++parameter) {
        for (const double sign : {-1.0, 1.0}) {
            double p[4] = {fit.c, fit.tau, fit.phi_s2s, fit.phi_0};
            p[parameter] += sign * STEP;
            if (parameter > 0)
                p[parameter] = std::abs(p[parameter]);  // a standard deviation of 0 moves up only
            SCOPED_TRACE("parameter " + std::to_string(parameter) + " moved by " +
                         std::to_string(sign * STEP));
            EXPECT_LE(dense.log_likelihood(p[0], p[1], p[2], p[3]), best + 1e-12);
        }
    }

    const Eigen::MatrixXd v = dense.covariance(fit.tau, fit.phi_s2s, fit.phi_0);
    const Eigen::LLT<Eigen::MatrixXd> v_factor(v);
    const Eigen::VectorXd centred = dense.residuals.array() - fit.c;
    const auto check_factor = [&](const Eigen::MatrixXd& z, double sd, const std::vector<TermEstimate>& terms,
                                  const char* what) {
        const double prior = sd * sd;
        const Eigen::VectorXd modes = prior * z.transpose() * v_factor.solve(centred);
        const Eigen::MatrixXd conditional = prior * Eigen::MatrixXd::Identity(z.cols(), z.cols()) -
                                            prior * prior * z.transpose() * v_factor.solve(z);
        ASSERT_EQ(static_cast<Eigen::Index>(terms.size()), z.cols());
        for (Eigen::Index i = 0; i < z.cols(); ++i) {
            SCOPED_TRACE(std::string(what) + " " + std::to_string(i));
            EXPECT_NEAR(terms[static_cast<std::size_t>(i)].value, modes(i), 1e-10);
            EXPECT_NEAR(terms[static_cast<std::size_t>(i)].standard_error,
                        std::sqrt(std::max(conditional(i, i), 0.0)), 1e-9);
        }
    };
    check_factor(dense.events, fit.tau, fit.event_terms, "event");
    check_factor(dense.stations, fit.phi_s2s, fit.station_terms, "station");
}

struct CrossedCase {
    const char* name;
    std::size_t events, stations;
    double tau, phi_s2s, phi_0;
    double recorded_fraction;  // of the event-station pairs
};

std::vector<ResidualRecord> crossed_records(const CrossedCase& c, std::mt19937_64& random) {
    std::normal_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> event_terms, station_terms;
    for (std::size_t e = 0; e < c.events; ++e) event_terms.push_back(c.tau * unit(random));
    for (std::size_t s = 0; s < c.stations; ++s) station_terms.push_back(c.phi_s2s * unit(random));
    std::vector<ResidualRecord> records;
    // The last event and station record nothing: their terms stay at their prior.
    for (std::size_t e = 0; e + 1 < c.events; ++e) {
        for (std::size_t s = 0; s + 1 < c.stations; ++s) {
            if (uniform(random) < c.recorded_fraction) {
                records.push_back({e, s, -0.05 + event_terms[e] + station_terms[s] + c.phi_0 * unit(random)});
            }
        }
    }
    return records;
}

TEST(EventStationTerms, CrossedLayoutsAgreeWithTheDenseModel) {
    const CrossedCase cases[] = {
        {"more events than stations", 25, 8, 0.19, 0.26, 0.22, 0.6},
        {"more stations than events", 7, 30, 0.19, 0.26, 0.22, 0.5},
        {"large station terms", 20, 6, 0.05, 1.5, 0.1, 0.7},
        {"no station terms: φS2S on the boundary", 30, 5, 0.3, 0.0, 0.2, 0.8},
    };
    std::mt19937_64 random(350);
    for (const CrossedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ResidualRecord> records = crossed_records(c, random);
        const EventStationFit fit = fit_event_station_terms(records, c.events, c.stations);
        expect_dense_agreement(records, c.events, c.stations, fit);
        EXPECT_EQ(fit.event_terms.back().value, 0.0);
        EXPECT_NEAR(fit.event_terms.back().standard_error, fit.tau, 1e-12);
        if (c.phi_s2s == 0.0) {
            EXPECT_EQ(fit.phi_s2s, 0.0);
        }
    }
}

TEST(EventStationTerms, InputErrorsAreNamed) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        std::vector<ResidualRecord> records;
        std::size_t events, stations;
        const char* message;
    } cases[] = {
        {{}, 3, 3, "Cannot fit event and station terms: there are no records."},
        {{{0, 0, 0.1}, {1, 1, nan}},
         2,
         2,
         "Cannot fit event and station terms: record 2 has a residual that is not a finite number (nan)."},
        {{{0, 0, -infinity}, {1, 1, 0.2}},
         2,
         2,
         "Cannot fit event and station terms: record 1 has a residual that is not a finite number (-inf)."},
        {{{0, 0, 0.1}, {2, 1, 0.2}},
         2,
         2,
         "Cannot fit event and station terms: record 2 names event 2, but there are 2 events."},
        {{{0, 5, 0.1}, {1, 1, 0.2}},
         2,
         2,
         "Cannot fit event and station terms: record 1 names station 5, but there are 2 stations."},
        {{{0, 0, 0.25}},
         1,
         1,
         "Cannot fit event and station terms: every residual is 0.25, so their spread cannot be estimated."},
        {{{0, 0, -0.5}, {1, 0, -0.5}, {1, 1, -0.5}},
         2,
         2,
         "Cannot fit event and station terms: every residual is -0.5, so their spread cannot be estimated."},
        // Layouts whose likelihood has a ridge instead of a maximum.
        {{{0, 0, 0.1}, {1, 0, 0.3}, {2, 1, -0.2}, {3, 1, 0.0}},
         4,
         2,
         "Cannot fit event and station terms: every event has a single record, so the between-event and "
         "within-event variabilities cannot be told apart."},
        {{{0, 0, 0.1}, {0, 1, 0.3}, {1, 2, -0.2}, {1, 3, 0.0}},
         2,
         4,
         "Cannot fit event and station terms: every station has a single record, so the station-to-station "
         "and "
         "within-event variabilities cannot be told apart."},
        {{{0, 1, 0.1}, {0, 1, 0.3}, {1, 0, -0.2}, {1, 0, 0.0}, {2, 2, 0.4}, {2, 2, 0.5}},
         3,
         3,
         "Cannot fit event and station terms: each event was recorded by one station only, which recorded no "
         "other event, so event terms and station terms cannot be told apart."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            fit_event_station_terms(c.records, c.events, c.stations);
            ADD_FAILURE() << "no error";
        } catch (const viewer::Error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace ground_motion
