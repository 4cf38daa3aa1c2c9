/*
 * Tests how recorded shaking is set against a ground-motion model, on one synthetic fixture event.
 * The first test fixes how a station's two horizontal components become one observed value, or
 * none. The second carries such values through the comparison, from hypocentral distance and
 * predicted median to the residuals and their mean, against figures worked by hand. The last
 * varies magnitude, depth and distance to pin where the model's form and the data-range flag
 * change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "analysis/gmm_comparison.h"
#include "ground_motion/integration.h"
#include "support/gmm_event_fixture.h"

namespace {

using data_service::Event;
using ground_motion::GmmMeasure;
using ground_motion::GmmMeasureKind;
using ground_motion::SiteClass;
using test_fixtures::gmm_event_fixture;

// For Sa the second member is the period in seconds; PGA and PGV carry 0.0 there.
const GmmMeasure PGA{GmmMeasureKind::Pga, 0.0};
const GmmMeasure PGV{GmmMeasureKind::Pgv, 0.0};
const GmmMeasure SA03{GmmMeasureKind::Sa, 0.3};

TEST(GmmComparison, StationValuesAreGeometricMeansOfEwAndNs) {
    const Event event = gmm_event_fixture();
    struct Case {
        const char* label;
        std::size_t station;
        GmmMeasure measure;
        // Empty where the station yields no value; the tolerance of such a case is never read.
        std::optional<double> expected;
        double tolerance;
    };
    // PGV of the sine: amplitude·g/ω once its offset is removed, √(0.1·0.025) = 0.05 g over ω = 5π/s.
    const double pgv = 0.05 * ground_motion::STANDARD_GRAVITY * 100.0 / (5.0 * std::numbers::pi);
    // At the tabulated period √(0.02·0.08) gives 0.04 g, where an arithmetic mean would give 0.05
    // g. A silent component makes the product zero, which has no logarithm to form a residual
    // from, so no value is expected. PGV is allowed 1 % because integrating samples only
    // approximates the formula.
    const Case cases[] = {
        {"PGA of peaks of either sign", 0, PGA, 0.02, 1e-15},
        {"Sa interpolated between unsorted periods", 0, SA03, 0.08, 1e-12},
        {"Sa at a tabulated period", 0, {GmmMeasureKind::Sa, 0.5}, std::sqrt(0.02 * 0.08), 1e-15},
        {"PGV of the integrated record", 1, PGV, pgv, 0.01 * pgv},
        {"spectrum that does not reach the period", 1, SA03, std::nullopt, 0.0},
        {"silent component", 2, PGA, std::nullopt, 0.0},
        {"silent component's spectrum", 2, {GmmMeasureKind::Sa, 0.5}, std::nullopt, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<double> observed = analysis::observed_gmm_value(event, c.station, c.measure);
        // Must be fatal: with a value observed but none expected, the comparison below would
        // dereference an empty optional.
        ASSERT_EQ(observed.has_value(), c.expected.has_value());
        if (observed) {
            EXPECT_NEAR(*observed, *c.expected, c.tolerance);
        }
    }
}

TEST(GmmComparison, ResidualsAgainstTheModelAtHypocentralDistance) {
    // NEAR, PGA, site A: log10 median = -0.4185 + 0.8146·4 - 2.0926·log10 √(5² + 2²) - log10 981 = -1.681876
    // (0.020803 g); residual log10(0.02) + 1.681876 = -0.017094, / 0.3921 = -0.043596 σ.
    const Event event = gmm_event_fixture();
    const analysis::GmmComparison pga = analysis::compare_with_gmm(event, {PGA, SiteClass::A});
    EXPECT_EQ(pga.form, ground_motion::FocalDepthForm::Shallow);
    ASSERT_EQ(pga.stations.size(), 2u);  // FLAT has no value
    const analysis::StationComparison& near = pga.stations[0];
    // The index refers to the event's own station list, since stations without a value are left
    // out of the results.
    EXPECT_EQ(near.station, 0u);
    EXPECT_DOUBLE_EQ(near.distance_km, 5.0);
    EXPECT_NEAR(near.prediction.log10_median, -1.681876, 1e-6);
    EXPECT_NEAR(near.residual.log10, -0.017094, 1e-6);
    EXPECT_NEAR(near.residual.sigma_units, -0.043596, 1e-6);
    // FAR lies 240 km away on the surface; with the 3 km depth that makes about 240.02 km.
    EXPECT_NEAR(pga.stations[1].distance_km, std::hypot(240.0, 3.0), 1e-12);
    const double mean = (near.residual.log10 + pga.stations[1].residual.log10) / 2.0;
    ASSERT_TRUE(pga.mean_residual);
    EXPECT_NEAR(pga.mean_residual->log10, mean, 1e-12);
    // The event's mean residual estimates its event term: it is measured against τ, not the total σ.
    EXPECT_NEAR(pga.mean_residual->sigma_units, mean / 0.1892, 1e-12);

    // Sa(0.3 s), site B: -0.4404 + 0.8872·4 - 2.0652·log10 √29 + 0.0752 - log10 981 = -1.318141; the observed
    // 0.08 g lies +0.221231 above it, +0.564077 σ. FAR's spectrum stops short of 0.3 s.
    const analysis::GmmComparison sa = analysis::compare_with_gmm(event, {SA03, SiteClass::B});
    ASSERT_EQ(sa.stations.size(), 1u);
    EXPECT_NEAR(sa.stations[0].prediction.log10_median, -1.318141, 1e-6);
    EXPECT_NEAR(sa.stations[0].residual.sigma_units, 0.564077, 1e-6);
    // With a single station left, the mean is that station's own residual.
    EXPECT_DOUBLE_EQ(sa.mean_residual->log10, sa.stations[0].residual.log10);

    // PGV stays in cm/s: no conversion to g.
    const analysis::GmmComparison velocity = analysis::compare_with_gmm(event, {PGV, SiteClass::CD});
    // The arguments 4.0 and 5.0 repeat the fixture's magnitude and NEAR's hypocentral distance, so
    // they have to change along with the fixture.
    const auto direct = ground_motion::volcanic_gmm_prediction(ground_motion::volcanic_gmm_coefficients(PGV),
                                                               ground_motion::FocalDepthForm::Shallow, 4.0,
                                                               5.0, SiteClass::CD);
    EXPECT_DOUBLE_EQ(velocity.stations[0].prediction.log10_median, direct.log10_median);
}

TEST(GmmComparison, FormAndDataRangeFollowTheEvent) {
    struct Case {
        double magnitude;
        double depth_km;
        bool far_station;
        ground_motion::FocalDepthForm form;
        bool outside;
    };
    // Magnitudes 3.0 and 5.0 still count as inside the range, 2.9 and 5.1 do not. Depth 3 km
    // selects the shallow form and 5 km already the deep one. The first and last rows differ only
    // in the far station.
    const Case cases[] = {
        {4.0, 3.0, false, ground_motion::FocalDepthForm::Shallow, false},
        {3.0, 5.0, false, ground_motion::FocalDepthForm::Deep, false},
        {5.0, 12.0, false, ground_motion::FocalDepthForm::Deep, false},
        {2.9, 3.0, false, ground_motion::FocalDepthForm::Shallow, true},
        {5.1, 3.0, false, ground_motion::FocalDepthForm::Shallow, true},
        {4.0, 3.0, true, ground_motion::FocalDepthForm::Shallow, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "M " << c.magnitude << " depth " << c.depth_km << " far " << c.far_station);
        Event event = gmm_event_fixture(c.magnitude, c.depth_km);
        // Left at 240 km, this station alone would set the flag and hide what the magnitude does.
        if (!c.far_station) event.stations[1].distance_km = 150.0;
        const analysis::GmmComparison comparison = analysis::compare_with_gmm(event, {PGA, SiteClass::A});
        EXPECT_EQ(comparison.form, c.form);
        EXPECT_EQ(comparison.outside_data_range, c.outside);
    }
}

}  // namespace
