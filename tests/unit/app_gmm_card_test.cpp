/*
 * Drives the ground-motion-model card from the values a page control sends to the figure, texts,
 * table and CSV it produces. A test turns a fixture event into one comparison with
 * analysis::compare_with_gmm, then hands that comparison to the app functions, so outputs drawn
 * from the same result can be checked against each other. The order is always event, comparison,
 * output: changing an event afterwards needs a new comparison. Residuals and spreads are in log10
 * units, which explains the powers of ten in the expected numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/gmm_comparison.h"
#include "app/gmm_card/gmm_card.h"
#include "app/gmm_card/gmm_choices.h"
#include "app/gmm_card/gmm_csv.h"
#include "app/gmm_card/gmm_figure.h"
#include "ground_motion/integration.h"
#include "support/gmm_event_fixture.h"

namespace {

using Json = nlohmann::json;
using data_service::Event;
using ground_motion::GmmMeasure;
using ground_motion::GmmMeasureKind;
using ground_motion::SiteClass;
using test_fixtures::gmm_event_fixture;

const GmmMeasure PGA{GmmMeasureKind::Pga, 0.0};
const GmmMeasure PGV{GmmMeasureKind::Pgv, 0.0};
const GmmMeasure SA03{GmmMeasureKind::Sa, 0.3};

// The value parser matches option texts exactly, not by number: "sa-0.3" is found, while "sa-0.30"
// is the same period but no option and falls back to PGA.
TEST(GmmComparison, PageValuesOutsideTheOptionsMeanPgaAndSiteA) {
    EXPECT_EQ(app::gmm_measure_value(Json("pgv")), PGV);
    EXPECT_EQ(app::gmm_measure_value(Json("sa-0.3")), SA03);
    EXPECT_EQ(app::gmm_measure_value(Json("sa-0.025")), (GmmMeasure{GmmMeasureKind::Sa, 0.025}));
    EXPECT_EQ(app::gmm_site_value(Json("B")), SiteClass::B);
    EXPECT_EQ(app::gmm_site_value(Json("CD")), SiteClass::CD);
    // Each odd value goes through both parsers. Null, a bare number, wrong case, an unlisted
    // period and a missing period must all give the defaults rather than throw.
    for (const Json& odd :
         {Json(nullptr), Json("PGV"), Json("sa-0.30"), Json("sa-0.31"), Json("sa-"), Json(0.3)}) {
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
        // The round trip ties the option list to the parser. An option the parser did not know
        // would come back as PGA, and its text "pga" would differ from the option's own value.
        EXPECT_EQ(analysis::gmm_measure_value_text(app::gmm_measure_value(option["value"])), option["value"]);
    }
    EXPECT_EQ(app::gmm_site_options().size(), 3u);
}

TEST(GmmCard, RangeNoteOnlyOutsideTheModelsData) {
    Event within = gmm_event_fixture();
    // Only this distance changes between the two expectations, so the note can depend on nothing
    // else: 150 km lies inside the model's range.
    within.stations[1].distance_km = 150.0;
    EXPECT_EQ(app::gmm_range_note(analysis::compare_with_gmm(within, {PGA, SiteClass::A})), "");
    // FAR lies 240 km away, beyond the model's 200 km.
    EXPECT_EQ(app::gmm_range_note(analysis::compare_with_gmm(gmm_event_fixture(), {PGA, SiteClass::A})),
              app::GMM_RANGE_NOTE);
}

TEST(GmmCard, ChartMarksStationsOverTheMedianAndItsBand) {
    const Event event = gmm_event_fixture();
    const analysis::GmmComparison comparison = analysis::compare_with_gmm(event, {PGA, SiteClass::A});
    // The last argument is the index of the selected station, here 1 for FAR. It decides what the
    // fifth trace highlights.
    const Json figure = app::gmm_figure(event, comparison, 1);
    const Json& data = figure["data"];
    ASSERT_EQ(data.size(), 5u);
    const Json& lower = data[0];
    const Json& upper = data[1];
    const Json& median = data[2];
    // Plotly's "tonexty" fills towards the trace drawn before it, so the lower edge must stay
    // directly ahead of the upper edge or the band would cover the wrong area.
    EXPECT_EQ(upper["fill"], "tonexty");
    for (std::size_t k = 0; k < median["x"].size(); ++k) {
        // One sigma of 0.3921 in log10 units is a factor of 10^0.3921, about 2.467. The edges are
        // therefore equal ratios above and below the median, not equal differences.
        const double m = median["y"][k];
        EXPECT_NEAR(upper["y"][k].get<double>() / m, std::pow(10.0, 0.3921), 1e-9);
        EXPECT_NEAR(m / lower["y"][k].get<double>(), std::pow(10.0, 0.3921), 1e-9);
    }
    // The curve covers every station: from 5 / 1.5 km to 240 × 1.5 km.
    EXPECT_NEAR(median["x"].front().get<double>(), 5.0 / 1.5, 1e-9);
    // The far end starts from the hypocentral distance: √(240² + 3²) is about 240.02 km, times 1.5
    // gives about 360.03 km.
    EXPECT_NEAR(median["x"].back().get<double>(), std::hypot(240.0, 3.0) * 1.5, 1e-9);
    EXPECT_EQ(data[3]["text"], (Json{"NEAR", "FAR"}));
    // The first number is the station's index in the event. The second part is the residual, then
    // the same residual divided by sigma: -0.017 / 0.3921 is about -0.04.
    EXPECT_EQ(data[3]["customdata"][0], (Json{0, "-0.017 (-0.04 σ)"}));
    EXPECT_EQ(data[4]["text"], (Json{"FAR"}));
    EXPECT_EQ(data[4]["customdata"][0][0], 1);
    EXPECT_EQ(figure["layout"]["xaxis"]["type"], "log");
    EXPECT_EQ(figure["layout"]["yaxis"]["type"], "log");
    EXPECT_EQ(figure["layout"]["yaxis"]["title"]["text"], "PGA (g)");
    EXPECT_EQ(figure["layout"]["meta"]["csv_url"],
              "/export-gmm-csv?event=2024-05-20_18-10-00_UTC&measure=pga&site=A");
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
    // Plotly takes ranges on log axes as exponents, so -4 to 0 means 0.0001 to 1 g.
    EXPECT_EQ(blank["layout"]["yaxis"]["range"], (Json{-4.0, 0.0}));
}

TEST(GmmCard, TextsTableAndCsv) {
    // The arguments are magnitude 4 and depth 6 km. At 6 km the comparison takes the deep form,
    // which starts at 5 km.
    const Event event = gmm_event_fixture(4.0, 6.0);
    const analysis::GmmComparison comparison = analysis::compare_with_gmm(event, {PGA, SiteClass::B});
    const std::string summary = app::gmm_summary_text(comparison);
    EXPECT_NE(summary.find("The catalogue's duration magnitude 4 is used as the model's magnitude."),
              std::string::npos);
    EXPECT_NE(summary.find("Depth 6.0 km: deep form (focal depth of 5 km or more). Site class B"),
              std::string::npos);
    EXPECT_NE(summary.find("σ = 0.3921 and τ = 0.1892 (log10)."), std::string::npos);
    EXPECT_NE(summary.find("the records as published, whatever the processing choice."), std::string::npos);
    const std::string mean_text = app::gmm_event_residual_text(*comparison.mean_residual);
    // τ takes two bytes in UTF-8, so " τ)" is four bytes long; the table's " τ" below is three for
    // the same reason.
    EXPECT_EQ(mean_text.substr(mean_text.size() - 4), " τ)");
    EXPECT_NE(summary.find("\nEvent mean residual " + mean_text + ", against the between-event τ:"),
              std::string::npos);

    const Json table = app::gmm_residual_table(event, comparison, 0);
    EXPECT_EQ(table["unit"], "g");
    // The third station has no value and gets no row, so two rows remain of the event's stations.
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
    // Searching for the lines as one block also fixes their order and the absence of blank lines
    // between them.
    EXPECT_NE(text.find("\nform,deep\nsite class,B\nsigma (log10),0.3921\ntau (log10),0.1892\n"),
              std::string::npos);
    // The CSV keeps the distance at full precision, where the table rounds the same 7.211 km to
    // 7.2.
    EXPECT_NE(text.find("\nstation,hypocentral distance (km),observed PGA (g),median PGA (g),"
                        "residual log10(observed/median),residual (sigma; tau for the event "
                        "mean)\nNEAR,7.211102550927978,0.02,"),
              std::string::npos);
    EXPECT_NE(text.find("\nevent mean,,,,"), std::string::npos);
    const std::size_t curve = text.find("\nhypocentral distance (km),median PGA (g),");
    ASSERT_NE(curve, std::string::npos);
    // Counting starts just after the newline that opens the match, so the header's own line end is
    // included. The total also shows that the curve is the last block and ends with a newline.
    EXPECT_EQ(std::count(text.begin() + static_cast<long>(curve) + 1, text.end(), '\n'),
              81);  // header + 80 points

    // No station with a value: the summary says so and the table has no mean.
    Event silent = gmm_event_fixture();
    // The samples become zero but keep their count. A residual is the logarithm of observed over
    // median, so a zero peak cannot have one.
    for (auto& record : silent.records) record[0].assign(record[0].size(), 0.0);
    const analysis::GmmComparison none = analysis::compare_with_gmm(silent, {PGA, SiteClass::A});
    EXPECT_NE(app::gmm_summary_text(none).find(
                  "\nNo station has a value of PGA: no station has a positive value of it."),
              std::string::npos);
    EXPECT_TRUE(app::gmm_residual_table(silent, none, std::nullopt)["mean"].is_null());
    // Beyond every station's spectrum the summary names where the spectra end.
    const analysis::GmmComparison long_period =
        analysis::compare_with_gmm(event, {GmmMeasure{GmmMeasureKind::Sa, 5.0}, SiteClass::A});
    // The fixture's spectra stop at 1 s, so a period of 5 s has no observed value at any station.
    EXPECT_NE(app::gmm_summary_text(long_period)
                  .find("\nNo station has a value of Sa(5 s): the stations' spectra end at 1 s."),
              std::string::npos);
}

}  // namespace
