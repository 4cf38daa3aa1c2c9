#include <gtest/gtest.h>

#include <cmath>

#include "common/error.h"
#include "ground_motion/volcanic_gmm.h"

namespace ground_motion {
namespace {

constexpr GmmMeasureKind Pga = GmmMeasureKind::Pga;
constexpr GmmMeasureKind Pgv = GmmMeasureKind::Pgv;
constexpr GmmMeasureKind Sa = GmmMeasureKind::Sa;

struct PredictionCase {
    GmmMeasureKind kind;
    double period_s;
    FocalDepthForm form;
    SiteClass site;
    double magnitude;
    double distance_km;
    double log10_median;  // by hand, see the arithmetic above the table
    double sigma;
};

// Each expected value is the equation worked out from the paper's coefficients (log10 units):
// PGA shallow A, M 3, R 1 km: -0.4185 + 0.8146·3 + (-2.0926)·log10 √(1²+2²) [= 0.349485] = 1.293968, σ 0.3921
// PGA shallow B, M 4, R 10 km: -0.4185 + 0.8146·4 + (-2.0926)·log10 √(10²+2²) [= 1.008517] + 0.088 = 0.817478
// PGA shallow C/D, M 5, R 100 km: -0.4185 + 0.8146·5 + (-2.0926)·log10 √(100²+2²) [= 2.000087] + 0.3382
//   = -0.192682
// PGA deep A, M 5, R 1 km: -0.4185 + 0.8146·5 + (-1.5694)·log10 √(1²+5²) [= 0.707487] + (-0.0062)·5.099020
//   = 2.512556
// PGA deep B, M 3, R 10 km: -0.4185 + 0.8146·3 + (-1.5694)·log10 √(10²+5²) [= 1.048455] + (-0.0062)·11.180340
//   + 0.088 = 0.398537
// PGA deep C/D, M 4, R 100 km: -0.4185 + 0.8146·4 + (-1.5694)·log10 √(100²+5²) [= 2.000542]
//   + (-0.0062)·100.124922 + 0.3382 = -0.582325
// PGV shallow A, M 4, R 100 km: -2.5366 + 0.9809·4 + (-1.8482)·2.000087 = -2.309561, σ 0.3313
// PGV deep C/D, M 3, R 1 km: -2.5366 + 0.9809·3 + (-1.5676)·0.707487 + (-0.0042)·5.099020 + 0.3747 =
// -0.349672 PGV shallow B, M 5, R 10 km: -2.5366 + 0.9809·5 + (-1.8482)·1.008517 + 0.0995 = 0.603459 Sa(0.3
// s) shallow C/D, M 4, R 10 km: -0.4404 + 0.8872·4 + (-2.0652)·1.008517 + 0.3468 = 1.372411, σ 0.3922 Sa(0.3
// s) deep A, M 5, R 100 km: -0.4404 + 0.8872·5 + (-1.5829)·2.000542 + (-0.0047)·100.124922 = 0.358355 Sa(1 s)
// deep B, M 4, R 1 km: -2.5171 + 1.1553·4 + (-1.5615)·0.707487 + (-0.0018)·5.099020 + 0.1201 = 1.110281,
//   σ 0.3325
// Sa(1 s) shallow A, M 3, R 100 km: -2.5171 + 1.1553·3 + (-1.723)·2.000087 = -2.497350
// Sa(0.025 s) deep C/D, M 5, R 10 km: -0.3849 + 0.8113·5 + (-1.5689)·1.048455 + (-0.0063)·11.180340 + 0.3373
//   = 2.293543, σ 0.3939
// Sa(5 s) shallow B, M 3, R 1 km: -3.4022 + 1.0258·3 + (-1.4711)·0.349485 + 0.0856 = -0.753327, σ 0.3515
constexpr PredictionCase PREDICTIONS[] = {
    {Pga, 0.0, FocalDepthForm::Shallow, SiteClass::A, 3, 1, 1.293968, 0.3921},
    {Pga, 0.0, FocalDepthForm::Shallow, SiteClass::B, 4, 10, 0.817478, 0.3921},
    {Pga, 0.0, FocalDepthForm::Shallow, SiteClass::CD, 5, 100, -0.192682, 0.3921},
    {Pga, 0.0, FocalDepthForm::Deep, SiteClass::A, 5, 1, 2.512556, 0.3921},
    {Pga, 0.0, FocalDepthForm::Deep, SiteClass::B, 3, 10, 0.398537, 0.3921},
    {Pga, 0.0, FocalDepthForm::Deep, SiteClass::CD, 4, 100, -0.582325, 0.3921},
    {Pgv, 0.0, FocalDepthForm::Shallow, SiteClass::A, 4, 100, -2.309561, 0.3313},
    {Pgv, 0.0, FocalDepthForm::Deep, SiteClass::CD, 3, 1, -0.349672, 0.3313},
    {Pgv, 0.0, FocalDepthForm::Shallow, SiteClass::B, 5, 10, 0.603459, 0.3313},
    {Sa, 0.3, FocalDepthForm::Shallow, SiteClass::CD, 4, 10, 1.372411, 0.3922},
    {Sa, 0.3, FocalDepthForm::Deep, SiteClass::A, 5, 100, 0.358355, 0.3922},
    {Sa, 1.0, FocalDepthForm::Deep, SiteClass::B, 4, 1, 1.110281, 0.3325},
    {Sa, 1.0, FocalDepthForm::Shallow, SiteClass::A, 3, 100, -2.497350, 0.3325},
    {Sa, 0.025, FocalDepthForm::Deep, SiteClass::CD, 5, 10, 2.293543, 0.3939},
    {Sa, 5.0, FocalDepthForm::Shallow, SiteClass::B, 3, 1, -0.753327, 0.3515},
};

TEST(VolcanicGmm, MedianAndSigmaFollowThePublishedEquationAndTable) {
    for (const PredictionCase& c : PREDICTIONS) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << static_cast<int>(c.kind) << " T " << c.period_s << " form "
                     << static_cast<int>(c.form) << " site " << static_cast<int>(c.site) << " M "
                     << c.magnitude << " R " << c.distance_km);
        const GmmPrediction prediction = volcanic_gmm_prediction(
            volcanic_gmm_coefficients({c.kind, c.period_s}), c.form, c.magnitude, c.distance_km, c.site);
        EXPECT_NEAR(prediction.log10_median, c.log10_median, 1e-6);
        EXPECT_DOUBLE_EQ(prediction.sigma, c.sigma);
        EXPECT_NEAR(prediction.median(), std::pow(10.0, c.log10_median), 1e-5 * prediction.median());
    }
}

TEST(VolcanicGmm, TableHoldsPgaPgvAndAscendingPeriodsFrom0025To5Seconds) {
    const std::vector<GmmMeasure> measures = volcanic_gmm_measures();
    ASSERT_EQ(measures.size(), 32u);  // PGA, PGV and the paper's 30 periods
    EXPECT_EQ(measures[0].kind, GmmMeasureKind::Pga);
    EXPECT_EQ(measures[1].kind, GmmMeasureKind::Pgv);
    EXPECT_DOUBLE_EQ(measures[2].period_s, 0.025);
    EXPECT_DOUBLE_EQ(measures.back().period_s, 5.0);
    for (std::size_t i = 3; i < measures.size(); ++i) {
        EXPECT_EQ(measures[i].kind, GmmMeasureKind::Sa);
        EXPECT_LT(measures[i - 1].period_s, measures[i].period_s);
    }
    // The total standard deviation is the root of the sum of squares of τ and φ, and φ that of φS2S and
    // σ0, to the table's rounding: a check on the transcription.
    for (const VolcanicGmmRow& row : volcanic_gmm_table()) {
        SCOPED_TRACE(row.measure.period_s);
        const auto& c = row.coefficients;
        EXPECT_NEAR(std::hypot(c.tau, c.phi), c.sigma, 6e-4);
        EXPECT_NEAR(std::hypot(c.phi_s2s, c.sigma0), c.phi, 6e-4);
    }
}

TEST(VolcanicGmm, PeriodOutsideTheTableFails) {
    EXPECT_THROW(volcanic_gmm_coefficients({GmmMeasureKind::Sa, 0.31}), viewer::Error);
    EXPECT_THROW(volcanic_gmm_coefficients({GmmMeasureKind::Sa, 0.01}), viewer::Error);
    EXPECT_NO_THROW(volcanic_gmm_coefficients({GmmMeasureKind::Sa, 0.04}));
}

TEST(VolcanicGmm, FormChangesAtFiveKilometresOfDepth) {
    EXPECT_EQ(focal_depth_form(-1.0), FocalDepthForm::Shallow);
    EXPECT_EQ(focal_depth_form(4.99), FocalDepthForm::Shallow);
    EXPECT_EQ(focal_depth_form(5.0), FocalDepthForm::Deep);
    EXPECT_EQ(focal_depth_form(12.0), FocalDepthForm::Deep);
}

TEST(VolcanicGmm, StationValuesAndResiduals) {
    EXPECT_DOUBLE_EQ(hypocentral_distance_km(3.0, 4.0), 5.0);
    EXPECT_DOUBLE_EQ(hypocentral_distance_km(0.0, 2.5), 2.5);
    EXPECT_DOUBLE_EQ(geometric_mean(4.0, 9.0), 6.0);
    // Observed twice the median with σ 0.3: log10 2 = 0.30103, 1.00343 σ.
    const GmmResidual residual = gmm_residual(2.0 * std::pow(10.0, 1.5), {1.5, 0.3});
    EXPECT_NEAR(residual.log10, 0.30103, 1e-5);
    EXPECT_NEAR(residual.sigma_units, 1.00343, 1e-5);
    EXPECT_NEAR(gmm_residual(std::pow(10.0, 1.0), {1.5, 0.25}).sigma_units, -2.0, 1e-12);
}

}  // namespace
}  // namespace ground_motion
