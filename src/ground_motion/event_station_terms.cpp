/*
 * Fits event and station terms in three stages: the records are checked and copied into
 * observations, a deviance is minimised over two variance ratios, and the minimum is turned back
 * into standard deviations and terms. Events become factor a and stations factor b, so element 0
 * of each ratio pair belongs to events and element 1 to stations. The checks run first because the
 * deviance needs levels in range and values that are not all equal. One deviance object serves
 * both the search and the final solve. Bad input and failed searches end in a viewer::Error with a
 * common opening.
 */
#include "ground_motion/event_station_terms.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/number_format.h"
#include "ground_motion/bounded_newton.h"
#include "ground_motion/crossed_intercepts_deviance.h"

namespace ground_motion {
namespace {

constexpr const char* CANNOT_FIT = "Cannot fit event and station terms: ";
// The likelihood is maximised to well within 1e-8; the deviance is -2 times the log-likelihood.
constexpr double LOG_LIKELIHOOD_TOLERANCE = 1e-10;
constexpr int MAX_ITERATIONS = 200;
// lme4's starting point: each relative standard deviation (τ/φ0, φS2S/φ0) equal to 1.
constexpr BoundedPoint START{1.0, 1.0};

// As it never returns, a check needs no else after it, and the failing cases of the outcome switch
// need no break.
[[noreturn]] void fail(const std::string& reason) { throw viewer::Error(CANNOT_FIT + reason); }

// Layouts in which two of the variances enter the likelihood only through their sum: it then has no single
// maximum but a ridge, and any split of the sum would be arbitrary.
void check_variances_can_be_told_apart(std::span<const ResidualRecord> records, std::size_t event_count,
                                       std::size_t station_count) {
    // One record would match the single-record test below; it is left to the equal-residuals
    // check, which rejects it with a more fitting message.
    if (records.size() < 2) return;
    // The two largest size_t values serve as markers, since no vector could have enough elements
    // to make them real indices.
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    constexpr std::size_t SEVERAL = static_cast<std::size_t>(-2);
    std::vector<std::size_t> event_records(event_count, 0), station_records(station_count, 0);
    // The one station of each event (the one event of each station), or SEVERAL.
    std::vector<std::size_t> station_of_event(event_count, NONE), event_of_station(station_count, NONE);
    // The first call stores the partner, a repeat leaves it, and a different one turns it into
    // SEVERAL, which then stays. Stations 3, 3, 5, 3 give 3, 3, SEVERAL, SEVERAL.
    const auto note = [](std::size_t& partner, std::size_t other) {
        if (partner == NONE) partner = other;
        if (partner != other) partner = SEVERAL;
    };
    for (const ResidualRecord& record : records) {
        ++event_records[record.event];
        ++station_records[record.station];
        note(station_of_event[record.event], record.station);
        note(event_of_station[record.station], record.event);
    }
    // A count of zero passes too, so an event or station without records cannot hide a layout that
    // the rest of them form.
    const auto at_most_one = [](std::size_t count) { return count <= 1; };
    if (std::all_of(event_records.begin(), event_records.end(), at_most_one)) {
        fail(
            "every event has a single record, so the between-event and within-event variabilities "
            "cannot be told apart.");
    }
    if (std::all_of(station_records.begin(), station_records.end(), at_most_one)) {
        fail(
            "every station has a single record, so the station-to-station and within-event variabilities "
            "cannot be told apart.");
    }
    // NONE also counts as single, for levels that have no records.
    const auto single = [](std::size_t partner) { return partner != SEVERAL; };
    const auto events_recorded =
        std::count_if(event_records.begin(), event_records.end(), [](std::size_t c) { return c > 0; });
    // Example: event 0 recorded twice at station 4 and event 1 twice at station 7 pass both tests
    // above, yet each event term always appears added to the same station term. A lone event at a
    // lone station is let through: the intercept absorbs its shared offset, so the likelihood is
    // largest with both variances at 0.
    if (events_recorded > 1 && std::all_of(station_of_event.begin(), station_of_event.end(), single) &&
        std::all_of(event_of_station.begin(), event_of_station.end(), single)) {
        fail(
            "each event was recorded by one station only, which recorded no other event, so event terms "
            "and station terms cannot be told apart.");
    }
}

std::vector<CrossedObservation> checked_observations(std::span<const ResidualRecord> records,
                                                     std::size_t event_count, std::size_t station_count) {
    // Must come before the minmax search below, whose iterators could not be dereferenced for an
    // empty range.
    if (records.empty()) fail("there are no records.");
    std::vector<CrossedObservation> observations;
    observations.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ResidualRecord& record = records[i];
        // Records are counted from 1 in messages, whereas event and station indices are shown as
        // stored, from 0.
        const std::string which = "record " + std::to_string(i + 1);
        if (record.event >= event_count) {
            fail(which + " names event " + std::to_string(record.event) + ", but there are " +
                 std::to_string(event_count) + " events.");
        }
        if (record.station >= station_count) {
            fail(which + " names station " + std::to_string(record.station) + ", but there are " +
                 std::to_string(station_count) + " stations.");
        }
        // A NaN would break the ordering that the minmax search relies on.
        if (!std::isfinite(record.residual)) {
            fail(which + " has a residual that is not a finite number (" +
                 viewer::format_general(record.residual) + ").");
        }
        observations.push_back({record.event, record.station, record.residual});
    }
    // Runs only after the loop has checked every index, because it uses them unchecked to address
    // its count vectors.
    check_variances_can_be_told_apart(records, event_count, station_count);
    const auto [lowest, highest] = std::minmax_element(
        records.begin(), records.end(), [](const auto& a, const auto& b) { return a.residual < b.residual; });
    if (lowest->residual == highest->residual) {
        fail("every residual is " + viewer::format_general(lowest->residual) +
             ", so their spread cannot be estimated.");
    }
    return observations;
}

// Keeps the order, so element i still belongs to event or station i.
std::vector<TermEstimate> terms(const std::vector<LevelEstimate>& levels) {
    std::vector<TermEstimate> result;
    result.reserve(levels.size());
    for (const LevelEstimate& level : levels) result.push_back({level.value, level.standard_deviation});
    return result;
}

}  // namespace

EventStationFit fit_event_station_terms(std::span<const ResidualRecord> records, std::size_t event_count,
                                        std::size_t station_count) {
    const std::vector<CrossedObservation> observations =
        checked_observations(records, event_count, station_count);
    const CrossedInterceptsDeviance deviance(observations, event_count, station_count);
    // Holds the deviance by reference, so that object has to outlive the search. An empty result
    // marks a point where the system is singular.
    const BoundedObjective objective = [&deviance](BoundedPoint psi) -> std::optional<ValueAndGradient> {
        const std::optional<DevianceAndGradient> at = deviance.evaluate(psi);
        if (!at) return std::nullopt;
        return ValueAndGradient{at->deviance, at->gradient};
    };
    // The tolerance is doubled because the objective is -2 times the log-likelihood: 1e-10 there
    // is 2e-10 here.
    const BoundedMinimum minimum =
        minimise_nonnegative(objective, START, 2.0 * LOG_LIKELIHOOD_TOLERANCE, MAX_ITERATIONS);
    switch (minimum.outcome) {
        case BoundedOutcome::Converged:
            break;
        case BoundedOutcome::UndefinedAtStart:
        case BoundedOutcome::Stalled:
            fail("the likelihood cannot be maximised (the records leave the variances undetermined).");
        case BoundedOutcome::IterationLimit:
            fail("the likelihood did not reach its maximum in " + std::to_string(MAX_ITERATIONS) + " steps.");
    }

    // Reached only after convergence.
    const CrossedInterceptsSolution solution = deviance.solve(minimum.point);
    EventStationFit fit;
    fit.c = solution.intercept;
    fit.phi_0 = solution.sigma;
    // The ratios are variances relative to sigma squared, hence the square root: a ratio of 0.25
    // with sigma 0.2 gives 0.1. A ratio of exactly 0 gives exactly 0.
    fit.tau = solution.sigma * std::sqrt(minimum.point[0]);
    fit.phi_s2s = solution.sigma * std::sqrt(minimum.point[1]);
    fit.log_likelihood = -0.5 * solution.deviance;
    fit.event_terms = terms(solution.levels_a);
    fit.station_terms = terms(solution.levels_b);
    return fit;
}

}  // namespace ground_motion
