#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "data_service/event.h"
#include "ground_motion/volcanic_gmm.h"

// The event's stations against the ground-motion model for volcanic areas: each station's observed
// value (the geometric mean of EW and NS, from its stored record and spectrum file as published), the
// model's median and σ at its hypocentral distance, and the residuals. Accelerations are in g as
// everywhere on the page (the model's cm/s² divided by 981.0), PGV in cm/s.
namespace analysis {

struct GmmChoices {
    ground_motion::GmmMeasure measure;  // PGA by default
    ground_motion::SiteClass site = ground_motion::SiteClass::A;
};

// A measure's short name ("pga", "pgv", "sa-0.3"): the value of the page's drop-down and of the command
// line's --measure.
std::string gmm_measure_value_text(const ground_motion::GmmMeasure& measure);
// "PGA", "PGV", "Sa(0.3 s)"; the unit of the chart and the table: "g" or "cm/s".
std::string gmm_measure_name(const ground_motion::GmmMeasure& measure);
const char* gmm_measure_unit(const ground_motion::GmmMeasure& measure);
const char* gmm_site_name(ground_motion::SiteClass site);

// Each component's value of `measure` at a station before the horizontal mean, EW, NS and UD: the peak of
// the record (PGA) or of the record integrated to velocity (PGV), or Sa interpolated at the period in the
// spectrum file. None when the spectrum does not reach the period.
std::optional<std::array<double, 3>> gmm_component_values(const data_service::Event& event,
                                                          std::size_t station,
                                                          const ground_motion::GmmMeasure& measure);
// The observed value of a station from its two horizontal values: their geometric mean; none unless both
// are above zero and the mean is finite.
std::optional<double> observed_from_horizontals(double ew, double ns);

// The station's observed value of `measure`: the geometric mean of the peaks of EW and NS (PGA from the
// record, PGV from the record integrated to velocity) or of their Sa interpolated at the period in the
// spectrum file. None when the spectrum does not reach the period or a value is not positive.
std::optional<double> observed_gmm_value(const data_service::Event& event, std::size_t station,
                                         const ground_motion::GmmMeasure& measure);

struct StationComparison {
    std::size_t station = 0;   // position in the event's stations
    double distance_km = 0.0;  // hypocentral
    double observed = 0.0;
    ground_motion::GmmPrediction prediction;  // in the page's unit
    ground_motion::GmmResidual residual;
};

struct GmmComparison {
    GmmChoices choices;
    double magnitude = 0.0;
    double depth_km = 0.0;
    ground_motion::FocalDepthForm form = ground_motion::FocalDepthForm::Shallow;
    double sigma = 0.0;  // total standard deviation (log10): the scale of one station's residual
    double tau = 0.0;    // between-event standard deviation (log10): the scale of the event's mean residual
    std::vector<StationComparison> stations;  // in the event's order, those with an observed value
    // The mean of the stations' residuals, an estimate of the event term: its sigma_units are in τ.
    std::optional<ground_motion::GmmResidual> mean_residual;
    // The longest period of the stations' spectra (s), 0 without any: why no station has an Sa value.
    double longest_period_s = 0.0;
    // The magnitude lies outside 3–5 or a station beyond 200 km.
    bool outside_data_range = false;
};

GmmComparison compare_with_gmm(const data_service::Event& event, const GmmChoices& choices);

// The model's median and σ for an event of `magnitude` at `depth_km` (which picks the form) at a hypocentral
// distance, in the page's unit.
ground_motion::GmmPrediction gmm_median_prediction(const ground_motion::GmmMeasure& measure,
                                                   ground_motion::SiteClass site, double magnitude,
                                                   double depth_km, double distance_km);
// The model's median at `distance_km` for the comparison's event, site and measure, in the page's unit.
ground_motion::GmmPrediction gmm_prediction_at(const GmmComparison& comparison, double distance_km);

// Distances (km) at which the model's curve is drawn: log-spaced over the stations' distances and some
// way beyond, at least one decade.
std::vector<double> gmm_curve_distances(const GmmComparison& comparison);

}  // namespace analysis
