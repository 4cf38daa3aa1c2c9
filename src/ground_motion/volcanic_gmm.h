#pragma once

#include <span>
#include <vector>

// The ground-motion model for volcanic areas in Italy of Lanzano & Luzi (2020), made from earthquakes of
// local magnitude 3–5 recorded up to 200 km of hypocentral distance. It predicts the geometric mean of
// the two horizontal components, with a shallow form for focal depths below 5 km and a deep one otherwise:
//   shallow: log10 Y = a + b·M + c1·log10 √(R² + 2²) + sB·SB + sC·SC
//   deep:    log10 Y = a + b·M + c2·log10 √(R² + 5²) + c3·√(R² + 5²) + sB·SB + sC·SC
// with R the hypocentral distance in km, SB and SC the EC8 site-class dummies, and Y in cm/s² for PGA and
// Sa (5 % damping), in cm/s for PGV. Standard deviations are in log10 units.
namespace ground_motion {

enum class GmmMeasureKind { Pga, Pgv, Sa };

// A measure the model predicts: PGA, PGV, or Sa at one of the model's periods (period_s 0 otherwise).
struct GmmMeasure {
    GmmMeasureKind kind = GmmMeasureKind::Pga;
    double period_s = 0.0;

    friend bool operator==(const GmmMeasure&, const GmmMeasure&) = default;
};

struct VolcanicGmmCoefficients {
    double a, b, c1, c2, c3, s_b, s_c;
    double tau, phi_s2s, sigma0, phi, sigma;
};

struct VolcanicGmmRow {
    GmmMeasure measure;
    VolcanicGmmCoefficients coefficients;
};

// The paper's table: PGA, PGV, then Sa at its periods in ascending order.
std::span<const VolcanicGmmRow> volcanic_gmm_table();
// The measures of the table, in its order.
std::vector<GmmMeasure> volcanic_gmm_measures();
// The coefficients of `measure`; throws viewer::Error for a measure the table does not hold.
const VolcanicGmmCoefficients& volcanic_gmm_coefficients(const GmmMeasure& measure);

// EC8 site classes: A (Vs30 above 800 m/s), B (360–800 m/s), C and D together (below 360 m/s).
enum class SiteClass { A, B, CD };

enum class FocalDepthForm { Shallow, Deep };

// The extent of the model's data: magnitudes and hypocentral distances it was made from.
inline constexpr double GMM_MIN_MAGNITUDE = 3.0;
inline constexpr double GMM_MAX_MAGNITUDE = 5.0;
inline constexpr double GMM_MAX_DISTANCE_KM = 200.0;
// Focal depths below this use the shallow form.
inline constexpr double GMM_SHALLOW_DEPTH_LIMIT_KM = 5.0;

FocalDepthForm focal_depth_form(double depth_km);

struct GmmPrediction {
    double log10_median = 0.0;  // log10 of the median, in the measure's unit (cm/s² or cm/s)
    double sigma = 0.0;         // total standard deviation, log10 units

    double median() const;
};

GmmPrediction volcanic_gmm_prediction(const VolcanicGmmCoefficients& coefficients, FocalDepthForm form,
                                      double magnitude, double hypocentral_distance_km, SiteClass site);

// √(epicentral distance² + depth²), in km.
double hypocentral_distance_km(double epicentral_distance_km, double depth_km);

// √(a·b): the geometric mean of two horizontal values.
double geometric_mean(double a, double b);

// How far an observation lies from the model: log10(observed / median), and the same in units of σ.
struct GmmResidual {
    double log10 = 0.0;
    double sigma_units = 0.0;
};
GmmResidual gmm_residual(double observed, const GmmPrediction& prediction);

}  // namespace ground_motion
