#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/figures/gmm_card.h"
#include "app/figures/gmm_comparison.h"
#include "ground_motion/integration.h"

namespace {

using Json = nlohmann::json;
using data_service::Event;
using ground_motion::GmmMeasure;
using ground_motion::GmmMeasureKind;
using ground_motion::SiteClass;

const GmmMeasure PGA{GmmMeasureKind::Pga, 0.0};
const GmmMeasure PGV{GmmMeasureKind::Pgv, 0.0};
const GmmMeasure SA03{GmmMeasureKind::Sa, 0.3};

void add_station(Event& event, const std::string& name, double epicentral_km, data_service::ComponentRows record,
                 std::vector<double> periods, data_service::ComponentRows spectra) {
    data_service::Station station;
    station.name = name;
    station.distance_km = epicentral_km;
    station.dt_s = 0.01;
    event.stations.push_back(station);
    std::vector<double> times;
    for (std::size_t k = 0; k < record[0].size(); ++k) times.push_back(0.01 * static_cast<double>(k));
    event.times.push_back(times);
    event.records.push_back(std::move(record));
    event.periods.push_back(std::move(periods));
    event.spectra.push_back(std::move(spectra));
}

// 20 s of a 2.5 Hz sine, whole cycles, `amplitude` g.
std::vector<double> sine(double amplitude) {
    std::vector<double> values;
    for (int k = 0; k < 2000; ++k) values.push_back(amplitude * std::sin(2.0 * std::numbers::pi * 2.5 * 0.01 * k));
    return values;
}

// M 4 at 3 km depth (shallow form). NEAR: 4 km away, so 5 km from the focus, PGA 0.04 g on EW (a negative
// peak) and 0.01 g on NS; its spectrum, periods unsorted, gives Sa(0.3 s) 0.04 g on EW and 0.16 g on NS.
// FAR: 240 km away, beyond the model's 200 km, its spectrum starting at 0.5 s. FLAT: a silent EW
// component, so no geometric mean.
Event fixture_event(double magnitude = 4.0, double depth_km = 3.0) {
    Event event;
    event.name = "2024-05-20_18-10-00_UTC";
    event.magnitude = magnitude;
    event.depth_km = depth_km;
    add_station(event, "NEAR", 4.0, {{{0.0, 0.01, -0.04, 0.02}, {0.0, -0.005, 0.01, 0.0}, {0.0, 0.1, 0.0, 0.0}}},
                {0.1, 0.5, 0.2}, {{{0.1, 0.02, 0.05}, {0.4, 0.08, 0.2}, {1.0, 1.0, 1.0}}});
    add_station(event, "FAR", 240.0, {sine(0.1), sine(0.025), sine(0.01)}, {0.5, 1.0},
                {{{0.01, 0.01}, {0.01, 0.01}, {0.01, 0.01}}});
    add_station(event, "FLAT", 20.0, {{{0.0, 0.0}, {0.0, 0.01}, {0.0, 0.01}}}, {0.1, 1.0},
                {{{0.0, 0.0}, {0.1, 0.1}, {0.1, 0.1}}});
    return event;
}

TEST(GmmComparison, StationValuesAreGeometricMeansOfEwAndNs) {
    const Event event = fixture_event();
    struct Case {
        const char* label;
        std::size_t station;
        GmmMeasure measure;
        std::optional<double> expected;
        double tolerance;
    };
    // PGV of the sine: amplitude·g/ω once its offset is removed, √(0.1·0.025) = 0.05 g over ω = 5π/s.
    const double pgv = 0.05 * ground_motion::STANDARD_GRAVITY * 100.0 / (5.0 * std::numbers::pi);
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
        const std::optional<double> observed = app::observed_gmm_value(event, c.station, c.measure);
        ASSERT_EQ(observed.has_value(), c.expected.has_value());
        if (observed) {
            EXPECT_NEAR(*observed, *c.expected, c.tolerance);
        }
    }
}

TEST(GmmComparison, ResidualsAgainstTheModelAtHypocentralDistance) {
    // NEAR, PGA, site A: log10 median = -0.4185 + 0.8146·4 - 2.0926·log10 √(5² + 2²) - log10 981 = -1.681876
    // (0.020803 g); residual log10(0.02) + 1.681876 = -0.017094, / 0.3921 = -0.043596 σ.
    const Event event = fixture_event();
    const app::GmmComparison pga = app::compare_with_gmm(event, {PGA, SiteClass::A});
    EXPECT_EQ(pga.form, ground_motion::FocalDepthForm::Shallow);
    ASSERT_EQ(pga.stations.size(), 2u);  // FLAT has no value
    const app::StationComparison& near = pga.stations[0];
    EXPECT_EQ(near.station, 0u);
    EXPECT_DOUBLE_EQ(near.distance_km, 5.0);
    EXPECT_NEAR(near.prediction.log10_median, -1.681876, 1e-6);
    EXPECT_NEAR(near.residual.log10, -0.017094, 1e-6);
    EXPECT_NEAR(near.residual.sigma_units, -0.043596, 1e-6);
    EXPECT_NEAR(pga.stations[1].distance_km, std::hypot(240.0, 3.0), 1e-12);
    const double mean = (near.residual.log10 + pga.stations[1].residual.log10) / 2.0;
    ASSERT_TRUE(pga.mean_residual);
    EXPECT_NEAR(pga.mean_residual->log10, mean, 1e-12);
    // The event's mean residual estimates its event term: it is measured against τ, not the total σ.
    EXPECT_NEAR(pga.mean_residual->sigma_units, mean / 0.1892, 1e-12);

    // Sa(0.3 s), site B: -0.4404 + 0.8872·4 - 2.0652·log10 √29 + 0.0752 - log10 981 = -1.318141; the observed
    // 0.08 g lies +0.221231 above it, +0.564077 σ. FAR's spectrum stops short of 0.3 s.
    const app::GmmComparison sa = app::compare_with_gmm(event, {SA03, SiteClass::B});
    ASSERT_EQ(sa.stations.size(), 1u);
    EXPECT_NEAR(sa.stations[0].prediction.log10_median, -1.318141, 1e-6);
    EXPECT_NEAR(sa.stations[0].residual.sigma_units, 0.564077, 1e-6);
    EXPECT_DOUBLE_EQ(sa.mean_residual->log10, sa.stations[0].residual.log10);

    // PGV stays in cm/s: no conversion to g.
    const app::GmmComparison velocity = app::compare_with_gmm(event, {PGV, SiteClass::CD});
    const auto direct = ground_motion::volcanic_gmm_prediction(ground_motion::volcanic_gmm_coefficients(PGV),
                                                               ground_motion::FocalDepthForm::Shallow, 4.0, 5.0,
                                                               SiteClass::CD);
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
    const Case cases[] = {
        {4.0, 3.0, false, ground_motion::FocalDepthForm::Shallow, false},
        {3.0, 5.0, false, ground_motion::FocalDepthForm::Deep, false},
        {5.0, 12.0, false, ground_motion::FocalDepthForm::Deep, false},
        {2.9, 3.0, false, ground_motion::FocalDepthForm::Shallow, true},
        {5.1, 3.0, false, ground_motion::FocalDepthForm::Shallow, true},
        {4.0, 3.0, true, ground_motion::FocalDepthForm::Shallow, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "M " << c.magnitude << " depth " << c.depth_km << " far " << c.far_station);
        Event event = fixture_event(c.magnitude, c.depth_km);
        if (!c.far_station) event.stations[1].distance_km = 150.0;
        const app::GmmComparison comparison = app::compare_with_gmm(event, {PGA, SiteClass::A});
        EXPECT_EQ(comparison.form, c.form);
        EXPECT_EQ(comparison.outside_data_range, c.outside);
        EXPECT_EQ(app::gmm_range_note(comparison), c.outside ? app::GMM_RANGE_NOTE : "");
    }
}

TEST(GmmComparison, PageValuesOutsideTheOptionsMeanPgaAndSiteA) {
    EXPECT_EQ(app::gmm_measure_value(Json("pgv")), PGV);
    EXPECT_EQ(app::gmm_measure_value(Json("sa-0.3")), SA03);
    EXPECT_EQ(app::gmm_measure_value(Json("sa-0.025")), (GmmMeasure{GmmMeasureKind::Sa, 0.025}));
    EXPECT_EQ(app::gmm_site_value(Json("B")), SiteClass::B);
    EXPECT_EQ(app::gmm_site_value(Json("CD")), SiteClass::CD);
    for (const Json& odd : {Json(nullptr), Json("PGV"), Json("sa-0.30"), Json("sa-0.31"), Json("sa-"), Json(0.3)}) {
        SCOPED_TRACE(odd.dump());
        EXPECT_EQ(app::gmm_measure_value(odd), PGA);
        EXPECT_EQ(app::gmm_site_value(odd), SiteClass::A);
    }
    const Json measures = app::gmm_measure_options();
    ASSERT_EQ(measures.size(), 32u);
    EXPECT_EQ(measures[0], (Json{{"label", "PGA"}, {"value", "pga"}}));
    EXPECT_EQ(measures[1], (Json{{"label", "PGV"}, {"value", "pgv"}}));
    EXPECT_EQ(measures[10], (Json{{"label", "Sa(0.3 s)"}, {"value", "sa-0.3"}}));
    for (const Json& option : measures) {
        EXPECT_EQ(app::gmm_measure_value_text(app::gmm_measure_value(option["value"])), option["value"]);
    }
    EXPECT_EQ(app::gmm_site_options().size(), 3u);
}

TEST(GmmCard, ChartMarksStationsOverTheMedianAndItsBand) {
    const Event event = fixture_event();
    const app::GmmComparison comparison = app::compare_with_gmm(event, {PGA, SiteClass::A});
    const Json figure = app::gmm_figure(event, comparison, 1);
    const Json& data = figure["data"];
    ASSERT_EQ(data.size(), 5u);
    const Json& lower = data[0];
    const Json& upper = data[1];
    const Json& median = data[2];
    EXPECT_EQ(upper["fill"], "tonexty");
    for (std::size_t k = 0; k < median["x"].size(); ++k) {
        const double m = median["y"][k];
        EXPECT_NEAR(upper["y"][k].get<double>() / m, std::pow(10.0, 0.3921), 1e-9);
        EXPECT_NEAR(m / lower["y"][k].get<double>(), std::pow(10.0, 0.3921), 1e-9);
    }
    // The curve covers every station: from 5 / 1.5 km to 240 × 1.5 km.
    EXPECT_NEAR(median["x"].front().get<double>(), 5.0 / 1.5, 1e-9);
    EXPECT_NEAR(median["x"].back().get<double>(), std::hypot(240.0, 3.0) * 1.5, 1e-9);
    EXPECT_EQ(data[3]["text"], (Json{"NEAR", "FAR"}));
    EXPECT_EQ(data[3]["customdata"][0], (Json{0, "-0.017 (-0.04 σ)"}));
    EXPECT_EQ(data[4]["text"], (Json{"FAR"}));
    EXPECT_EQ(data[4]["customdata"][0][0], 1);
    EXPECT_EQ(figure["layout"]["xaxis"]["type"], "log");
    EXPECT_EQ(figure["layout"]["yaxis"]["type"], "log");
    EXPECT_EQ(figure["layout"]["yaxis"]["title"]["text"], "PGA (g)");
    EXPECT_EQ(figure["layout"]["meta"]["csv_url"], "/export-gmm-csv?event=2024-05-20_18-10-00_UTC&measure=pga&site=A");
    // The exported picture is named after the event and the measure and titled with the event's magnitude;
    // the legend lies under the axis, off the band.
    EXPECT_EQ(figure["layout"]["meta"]["export_name"], "2024-05-20_18-10-00_UTC_gmm_pga_site_A");
    EXPECT_EQ(figure["layout"]["meta"]["export_title"],
              "Ground-motion model - PGA - site A - 2024-05-20_18-10-00_UTC - M 4");
    EXPECT_LT(figure["layout"]["legend"]["y"].get<double>(), 0.0);
    EXPECT_EQ(figure["layout"]["legend"]["yanchor"], "top");

    // A selected station without a value is not highlighted; without an event the chart holds the hint.
    EXPECT_TRUE(app::gmm_figure(event, comparison, 2)["data"][4]["x"].empty());
    const Json blank = app::blank_gmm_figure();
    EXPECT_TRUE(blank["data"].empty());
    EXPECT_EQ(blank["layout"]["annotations"][0]["text"], app::GMM_EMPTY_HINT);
    EXPECT_EQ(blank["layout"]["xaxis"]["range"], (Json{0.0, 2.30103}));  // 1 to 200 km
    EXPECT_EQ(blank["layout"]["yaxis"]["range"], (Json{-4.0, 0.0}));
}

TEST(GmmCard, TextsTableAndCsv) {
    const Event event = fixture_event(4.0, 6.0);
    const app::GmmComparison comparison = app::compare_with_gmm(event, {PGA, SiteClass::B});
    const std::string summary = app::gmm_summary_text(comparison);
    EXPECT_NE(summary.find("The catalogue's duration magnitude 4 is used as the model's magnitude."), std::string::npos);
    EXPECT_NE(summary.find("Depth 6.0 km: deep form (focal depth of 5 km or more). Site class B"), std::string::npos);
    EXPECT_NE(summary.find("σ = 0.3921 and τ = 0.1892 (log10)."), std::string::npos);
    EXPECT_NE(summary.find("the records as published, whatever the processing choice."), std::string::npos);
    const std::string mean_text = app::gmm_event_residual_text(*comparison.mean_residual);
    EXPECT_EQ(mean_text.substr(mean_text.size() - 4), " τ)");
    EXPECT_NE(summary.find("\nEvent mean residual " + mean_text + ", against the between-event τ:"),
              std::string::npos);

    const Json table = app::gmm_residual_table(event, comparison, 0);
    EXPECT_EQ(table["unit"], "g");
    ASSERT_EQ(table["rows"].size(), 2u);
    EXPECT_EQ(table["rows"][0]["name"], "NEAR");
    EXPECT_EQ(table["rows"][0]["selected"], true);
    EXPECT_EQ(table["rows"][1]["selected"], false);
    EXPECT_EQ(table["rows"][0]["distance"], "7.2");  // √(4² + 6²)
    EXPECT_EQ(table["rows"][0]["observed"], "0.02");
    ASSERT_FALSE(table["mean"].is_null());
    EXPECT_EQ(table["mean"]["tau_units"].get<std::string>().substr(
                  table["mean"]["tau_units"].get<std::string>().size() - 3),
              " τ");

    const app::GmmCsv csv = app::gmm_csv(event, comparison);
    EXPECT_EQ(csv.file_name, "2024-05-20_18-10-00_UTC_gmm_pga_site_B.csv");
    const std::string& text = csv.text;
    EXPECT_NE(text.find("\nform,deep\nsite class,B\nsigma (log10),0.3921\ntau (log10),0.1892\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nstation,hypocentral distance (km),observed PGA (g),median PGA (g),"
                        "residual log10(observed/median),residual (sigma; tau for the event "
                        "mean)\nNEAR,7.211102550927978,0.02,"),
              std::string::npos);
    EXPECT_NE(text.find("\nevent mean,,,,"), std::string::npos);
    const std::size_t curve = text.find("\nhypocentral distance (km),median PGA (g),");
    ASSERT_NE(curve, std::string::npos);
    EXPECT_EQ(std::count(text.begin() + static_cast<long>(curve) + 1, text.end(), '\n'), 81);  // header + 80 points

    // No station with a value: the summary says so and the table has no mean.
    Event silent = fixture_event();
    for (auto& record : silent.records) record[0].assign(record[0].size(), 0.0);
    const app::GmmComparison none = app::compare_with_gmm(silent, {PGA, SiteClass::A});
    EXPECT_NE(app::gmm_summary_text(none).find(
                  "\nNo station has a value of PGA: no station has a positive value of it."),
              std::string::npos);
    EXPECT_TRUE(app::gmm_residual_table(silent, none, std::nullopt)["mean"].is_null());
    // Beyond every station's spectrum the summary names where the spectra end.
    const app::GmmComparison long_period =
        app::compare_with_gmm(event, {GmmMeasure{GmmMeasureKind::Sa, 5.0}, SiteClass::A});
    EXPECT_NE(app::gmm_summary_text(long_period)
                  .find("\nNo station has a value of Sa(5 s): the stations' spectra end at 1 s."),
              std::string::npos);
}

}  // namespace
