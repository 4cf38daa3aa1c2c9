/*
 * Turns one loaded event into a comparison with the volcanic ground-motion model, and gives the
 * names and units shown beside it. For each station the component values are reduced to one
 * horizontal value, the model's median is computed at the hypocentral distance, and the base-10
 * logarithmic residual between them is stored; a station without a usable value is left out.
 * Observed values and medians must be in the same unit before they meet, which is why the model's
 * accelerations are converted to g in a single place. The curve distances are then derived from
 * the stations that stayed in the comparison.
 */
#include "analysis/gmm_comparison.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "analysis/sa_at_period.h"
#include "common/error.h"
#include "common/number_format.h"
#include "data_service/event_sheet.h"
#include "ground_motion/integration.h"

namespace analysis {
namespace {

using ground_motion::GmmMeasure;
using ground_motion::GmmMeasureKind;
using ground_motion::SiteClass;

// Positions of the components in a station's records and in the array gmm_component_values
// returns; observed_gmm_value picks the two horizontals by them, so both orders have to stay the
// same.
constexpr std::size_t EW = 0;
constexpr std::size_t NS = 1;
constexpr std::size_t UD = 2;

// The curve reaches this factor beyond the nearest and the farthest station, spans at least one decade,
// and is drawn from this many points.
constexpr double CURVE_MARGIN = 1.5;
constexpr double CURVE_MIN_SPAN = 10.0;
// The lower limit keeps the start of the curve above zero, since it is a divisor and the base of a
// logarithmic spacing.
constexpr double CURVE_MIN_DISTANCE_KM = 0.1;
constexpr double CURVE_DEFAULT_FROM_KM = 1.0;
constexpr std::size_t CURVE_POINTS = 80;

bool is_acceleration(const GmmMeasure& measure) { return measure.kind != GmmMeasureKind::Pgv; }

// NaN is returned at once because std::max(peak, NaN) would keep the old peak and hide the gap. An
// empty record gives 0, which observed_from_horizontals then rejects.
double peak_magnitude(const std::vector<double>& values) {
    double peak = 0.0;
    for (const double v : values) {
        if (std::isnan(v)) return v;
        peak = std::max(peak, std::abs(v));
    }
    return peak;
}

}  // namespace

std::string gmm_measure_value_text(const ground_motion::GmmMeasure& measure) {
    switch (measure.kind) {
        case ground_motion::GmmMeasureKind::Pga:
            return "pga";
        case ground_motion::GmmMeasureKind::Pgv:
            return "pgv";
        case ground_motion::GmmMeasureKind::Sa:
            break;
    }
    return "sa-" + viewer::format_general(measure.period_s);
}

// The parameter index stores its measure rows under this text, so a changed spelling or number
// format no longer finds the rows already written.
std::string gmm_measure_name(const GmmMeasure& measure) {
    switch (measure.kind) {
        case GmmMeasureKind::Pga:
            return "PGA";
        case GmmMeasureKind::Pgv:
            return "PGV";
        case GmmMeasureKind::Sa:
            break;
    }
    return "Sa(" + viewer::format_general(measure.period_s) + " s)";
}

const char* gmm_measure_unit(const GmmMeasure& measure) { return is_acceleration(measure) ? "g" : "cm/s"; }

const char* gmm_site_name(SiteClass site) {
    switch (site) {
        case SiteClass::A:
            return "A";
        case SiteClass::B:
            return "B";
        case SiteClass::CD:
            return "C/D";
    }
    return "A";
}

// A station position out of range throws std::out_of_range from at(); only an error of the
// interpolation itself is turned into no value.
std::optional<std::array<double, 3>> gmm_component_values(const data_service::Event& event,
                                                          std::size_t station, const GmmMeasure& measure) {
    const auto& records = event.records.at(station);
    switch (measure.kind) {
        case GmmMeasureKind::Pga:
            return std::array{peak_magnitude(records[EW]), peak_magnitude(records[NS]),
                              peak_magnitude(records[UD])};
        case GmmMeasureKind::Pgv: {
            const double dt = event.stations.at(station).dt_s;
            return std::array{ground_motion::peak_velocity_cm_s(records[EW], dt),
                              ground_motion::peak_velocity_cm_s(records[NS], dt),
                              ground_motion::peak_velocity_cm_s(records[UD], dt)};
        }
        case GmmMeasureKind::Sa:
            break;
    }
    try {
        return sa_at_period(event.periods.at(station), event.spectra.at(station), measure.period_s);
    } catch (const viewer::Error&) {
        // A spectrum that cannot be interpolated gives the station no value here; the dialog names why.
        return std::nullopt;
    }
}

// Written as !(x > 0) so that NaN is refused together with zero and negative values.
std::optional<double> observed_from_horizontals(double ew, double ns) {
    if (!(ew > 0.0) || !(ns > 0.0)) return std::nullopt;
    const double mean = ground_motion::geometric_mean(ew, ns);
    if (!std::isfinite(mean)) return std::nullopt;
    return mean;
}

std::optional<double> observed_gmm_value(const data_service::Event& event, std::size_t station,
                                         const GmmMeasure& measure) {
    const auto values = gmm_component_values(event, station, measure);
    if (!values) return std::nullopt;
    return observed_from_horizontals((*values)[EW], (*values)[NS]);
}

ground_motion::GmmPrediction gmm_median_prediction(const GmmMeasure& measure, SiteClass site,
                                                   double magnitude, double depth_km, double distance_km) {
    ground_motion::GmmPrediction prediction = ground_motion::volcanic_gmm_prediction(
        ground_motion::volcanic_gmm_coefficients(measure), ground_motion::focal_depth_form(depth_km),
        magnitude, distance_km, site);
    if (is_acceleration(measure)) prediction.log10_median -= std::log10(data_service::CM_PER_S2_IN_G);
    return prediction;
}

ground_motion::GmmPrediction gmm_prediction_at(const GmmComparison& comparison, double distance_km) {
    return gmm_median_prediction(comparison.choices.measure, comparison.choices.site, comparison.magnitude,
                                 comparison.depth_km, distance_km);
}

// Choices, magnitude and depth are filled in before the loop because gmm_prediction_at reads them
// from the half-built comparison.
GmmComparison compare_with_gmm(const data_service::Event& event, const GmmChoices& choices) {
    GmmComparison comparison;
    comparison.choices = choices;
    comparison.magnitude = event.magnitude;
    comparison.depth_km = event.depth_km;
    comparison.form = ground_motion::focal_depth_form(event.depth_km);
    const ground_motion::VolcanicGmmCoefficients& coefficients =
        ground_motion::volcanic_gmm_coefficients(choices.measure);
    comparison.sigma = coefficients.sigma;
    comparison.tau = coefficients.tau;
    // Takes every station's spectrum, also of those that end up without a value, as the result
    // serves to explain their absence. Periods that are not finite are passed over.
    for (const auto& periods : event.periods) {
        for (const double period : periods) {
            if (std::isfinite(period))
                comparison.longest_period_s = std::max(comparison.longest_period_s, period);
        }
    }
    // The negated range test also counts a NaN magnitude as outside.
    comparison.outside_data_range = !(ground_motion::GMM_MIN_MAGNITUDE <= event.magnitude &&
                                      event.magnitude <= ground_motion::GMM_MAX_MAGNITUDE);

    double residual_sum = 0.0;
    for (std::size_t i = 0; i < event.stations.size(); ++i) {
        const double distance =
            ground_motion::hypocentral_distance_km(event.stations[i].distance_km, event.depth_km);
        // Tested before the station can be skipped, so a far station sets the flag even when it
        // has no observed value.
        if (distance > ground_motion::GMM_MAX_DISTANCE_KM) comparison.outside_data_range = true;
        const std::optional<double> observed = observed_gmm_value(event, i, choices.measure);
        if (!observed || !std::isfinite(distance)) continue;
        StationComparison station;
        // Skipped stations make the result shorter than the event's list, so the original position
        // has to be kept.
        station.station = i;
        station.distance_km = distance;
        station.observed = *observed;
        station.prediction = gmm_prediction_at(comparison, distance);
        station.residual = ground_motion::gmm_residual(*observed, station.prediction);
        residual_sum += station.residual.log10;
        comparison.stations.push_back(station);
    }
    // With no station left the mean stays empty instead of becoming 0/0. It is scaled by τ and not
    // by σ: residuals of 0.1 and 0.3 have the mean 0.2, which is 1 unit if τ is 0.2.
    if (!comparison.stations.empty()) {
        const double mean = residual_sum / static_cast<double>(comparison.stations.size());
        comparison.mean_residual = ground_motion::GmmResidual{mean, mean / comparison.tau};
    }
    return comparison;
}

std::vector<double> gmm_curve_distances(const GmmComparison& comparison) {
    double from = CURVE_DEFAULT_FROM_KM;
    double to = ground_motion::GMM_MAX_DISTANCE_KM;
    if (!comparison.stations.empty()) {
        const auto [nearest, farthest] =
            std::minmax_element(comparison.stations.begin(), comparison.stations.end(),
                                [](const StationComparison& a, const StationComparison& b) {
                                    return a.distance_km < b.distance_km;
                                });
        // For stations at 20 and 40 km the range is 13.3 to 60 km, a ratio of 4.5, so it is
        // widened about its geometric centre 28.3 km to 8.9 and 89 km.
        from = std::max(CURVE_MIN_DISTANCE_KM, nearest->distance_km / CURVE_MARGIN);
        // Not letting the end fall below the start covers a farthest station at or near 0 km,
        // where the ratio would otherwise drop under 1.
        to = std::max(from, farthest->distance_km * CURVE_MARGIN);
        if (to / from < CURVE_MIN_SPAN) {
            const double centre = std::sqrt(from * to);
            from = std::max(CURVE_MIN_DISTANCE_KM, centre / std::sqrt(CURVE_MIN_SPAN));
            // Counted from the start and not from the centre, so the full decade remains when the
            // start was raised to the minimum.
            to = from * CURVE_MIN_SPAN;
        }
    }
    std::vector<double> distances(CURVE_POINTS);
    // 80 points enclose 79 equal steps in log10.
    const double step = std::log10(to / from) / static_cast<double>(CURVE_POINTS - 1);
    for (std::size_t k = 0; k < CURVE_POINTS; ++k)
        distances[k] = from * std::pow(10.0, step * static_cast<double>(k));
    // Sets the end exactly, free of the rounding of pow.
    distances.back() = to;
    return distances;
}

}  // namespace analysis
