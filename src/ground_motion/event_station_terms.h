#pragma once

#include <cstddef>
#include <span>
#include <vector>

// Event and station terms of ground-motion residuals (Abrahamson & Youngs 1992; Al Atik et al. 2010):
//   R = c + δB(event) + δS2S(station) + δWS,
// with δB ~ N(0, τ²), δS2S ~ N(0, φS2S²) and δWS ~ N(0, φ0²) independent: a linear mixed model with event
// and station as crossed random intercepts, fitted by maximum likelihood (not REML), as
// lmer(R ~ 1 + (1|event) + (1|station), REML = FALSE) of R's lme4 fits it. Residuals in log10 units.
namespace ground_motion {

struct ResidualRecord {
    std::size_t event = 0;    // below the event count
    std::size_t station = 0;  // below the station count
    double residual = 0.0;    // log10(observed / median)
};

// A term's conditional mode (the BLUP) and its standard error: the conditional standard deviation of the term
// given the residuals at the estimated c, τ, φS2S and φ0 (lme4's condVar; the uncertainty of c and of the
// variances is not included). An event or station without records gets 0 ± the factor's standard deviation;
// every term of a factor whose variance is estimated as 0 is 0 ± 0.
struct TermEstimate {
    double value = 0.0;
    double standard_error = 0.0;
};

struct EventStationFit {
    double c = 0.0;        // the mean offset of the residuals
    double tau = 0.0;      // between-event standard deviation
    double phi_s2s = 0.0;  // station-to-station standard deviation
    double phi_0 = 0.0;    // single-station within-event standard deviation
    // The maximised log-likelihood (natural logarithm of the normal density of the residuals), within 1e-8.
    double log_likelihood = 0.0;
    std::vector<TermEstimate> event_terms;    // δB, by event index
    std::vector<TermEstimate> station_terms;  // δS2S, by station index
};

// A variance whose maximum-likelihood estimate lies on the boundary is reported as exactly 0. Throws
// viewer::Error with a message for the user when there is no record, a residual is not finite, an index is
// out of range, the residuals are all equal, or the likelihood has no reachable maximum.
EventStationFit fit_event_station_terms(std::span<const ResidualRecord> records, std::size_t event_count,
                                        std::size_t station_count);

}  // namespace ground_motion
