/*
 * Evaluates the model for one measure: the coefficients are looked up by measure, the form is
 * chosen from the focal depth, and both go with magnitude, distance and site class into
 * volcanic_gmm_prediction. Values stay in log10 units until median() is called, and gmm_residual
 * compares an observation in those units.
 */
#include "ground_motion/volcanic_gmm.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "common/error.h"

namespace ground_motion {
namespace {

// Pseudo-depths of the two forms' distance terms, in km.
constexpr double SHALLOW_PSEUDO_DEPTH_KM = 2.0;
constexpr double DEEP_PSEUDO_DEPTH_KM = 5.0;
// Periods of the table are written with three decimals at most.
constexpr double PERIOD_TOLERANCE_S = 1e-9;

// The period counts only for Sa, so PGA and PGV match whatever period_s holds. The tolerance lets
// a computed period that differs in its last binary digits still find its row.
bool same_measure(const GmmMeasure& a, const GmmMeasure& b) {
    return a.kind == b.kind &&
           (a.kind != GmmMeasureKind::Sa || std::abs(a.period_s - b.period_s) < PERIOD_TOLERANCE_S);
}

}  // namespace

std::vector<GmmMeasure> volcanic_gmm_measures() {
    std::vector<GmmMeasure> measures;
    for (const VolcanicGmmRow& row : volcanic_gmm_table()) measures.push_back(row.measure);
    return measures;
}

const VolcanicGmmCoefficients& volcanic_gmm_coefficients(const GmmMeasure& measure) {
    for (const VolcanicGmmRow& row : volcanic_gmm_table()) {
        if (same_measure(row.measure, measure)) return row.coefficients;
    }
    char period[32];
    std::snprintf(period, sizeof period, "%g", measure.period_s);
    throw viewer::Error(std::string("The ground-motion model has no coefficients for Sa at ") + period +
                        " s.");
}

FocalDepthForm focal_depth_form(double depth_km) {
    // A depth of exactly 5 km takes the deep form.
    return depth_km < GMM_SHALLOW_DEPTH_LIMIT_KM ? FocalDepthForm::Shallow : FocalDepthForm::Deep;
}

double GmmPrediction::median() const { return std::pow(10.0, log10_median); }

GmmPrediction volcanic_gmm_prediction(const VolcanicGmmCoefficients& c, FocalDepthForm form, double magnitude,
                                      double hypocentral_distance_km, SiteClass site) {
    double log10_y = c.a + c.b * magnitude;
    if (form == FocalDepthForm::Shallow) {
        // The pseudo-depth keeps the logarithm finite at zero distance: R = 0 gives log10 2 ≈
        // 0.301, not minus infinity.
        log10_y += c.c1 * std::log10(std::hypot(hypocentral_distance_km, SHALLOW_PSEUDO_DEPTH_KM));
    } else {
        // Both deep terms use this lengthened distance, not R itself: R = 12 km gives r = 13 km.
        const double r = std::hypot(hypocentral_distance_km, DEEP_PSEUDO_DEPTH_KM);
        log10_y += c.c2 * std::log10(r) + c.c3 * r;
    }
    // Class A is the reference and adds nothing.
    if (site == SiteClass::B) log10_y += c.s_b;
    if (site == SiteClass::CD) log10_y += c.s_c;
    return {log10_y, c.sigma};
}

double hypocentral_distance_km(double epicentral_distance_km, double depth_km) {
    return std::hypot(epicentral_distance_km, depth_km);
}

double geometric_mean(double a, double b) { return std::sqrt(a * b); }

GmmResidual gmm_residual(double observed, const GmmPrediction& prediction) {
    // The observation must be positive and in the unit of the prediction, since zero gives minus
    // infinity and a negative value NaN. Twice the median gives 0.301, which is 1 σ if sigma is
    // 0.301.
    const double log10_residual = std::log10(observed) - prediction.log10_median;
    return {log10_residual, log10_residual / prediction.sigma};
}

}  // namespace ground_motion
