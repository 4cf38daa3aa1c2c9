/*
 * Checks the charts, tables and exports computed from station records, under choices of quantity,
 * damping, smoothing, rotated measure and band-pass. Two helpers build a small event whose values
 * can be worked out by hand; the tests pass it with a set of choices to the dashboard, the
 * parameter table and the CSV export, then compare the results with the station analysis or with
 * worked numbers. Station analyses sit in a cache shared between tests, so the tests that use them
 * empty it first. Dashboard outputs are picked by position: 1 to 3 are the component records, 4
 * the spectra, 5 the Husid chart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/station_analysis.h"
#include "app/bindings/processing_binding.h"
#include "app/controls/chart_controls.h"
#include "app/exports/csv_export.h"
#include "app/figures/dashboard_figures.h"
#include "app/figures/engineering_figures.h"
#include "ground_motion/integration.h"

namespace {

using app::Json;
using data_service::Event;

constexpr const char* STAR = "data:image/png;base64,STAR";
constexpr double SINE_HZ = 2.5;
// The corners, in Hz, and the order reappear in the expected subtitles, headings and notes as
// "0.1–25 Hz, order 4 each way", so a change here must be carried into those texts.
const analysis::Processing BAND_PASS = ground_motion::BandPass{0.1, 25.0, 4};

// Two stations of 20 s at 100 Hz: a 2.5 Hz sine (its peaks fall on samples) of `amplitude` g on EW, half of
// it on NS, a fifth on UD.
void add_station(Event& event, const std::string& name, double amplitude) {
    // The event holds parallel lists: station, times, records, periods and spectra gain one entry
    // per call, so the order of calls gives a station its index. Leaving out one list would shift
    // the data of the stations added later.
    data_service::Station station;
    station.name = name;
    station.dt_s = 0.01;
    event.stations.push_back(station);
    std::vector<double> times;
    data_service::ComponentRows record;
    // The end is included: 2001 samples at 0.01 s run from 0 to 20 s, which is the row count
    // expected of the records export. The sine repeats after 40 samples, so k = 10 lies a quarter
    // period in, where the wave reaches the full amplitude.
    for (int k = 0; k <= 2000; ++k) {
        const double t = 0.01 * k;
        const double wave = amplitude * std::sin(2.0 * std::numbers::pi * SINE_HZ * t);
        times.push_back(t);
        record[0].push_back(wave);
        record[1].push_back(0.5 * wave);
        record[2].push_back(0.2 * wave);
    }
    event.times.push_back(times);
    event.records.push_back(record);
    // The middle period is the sine's own, 1 / 2.5 = 0.4 s, so index 1 of a spectrum is the
    // resonant value that later tests read.
    event.periods.push_back({0.1, 1.0 / SINE_HZ, 1.0});
    // The file's spectra are plain numbers, not computed from the record. EW rises to four times
    // the amplitude at 0.4 s.
    event.spectra.push_back({{{amplitude, 4 * amplitude, amplitude},
                              {amplitude, amplitude, amplitude},
                              {amplitude, amplitude, amplitude}}});
}

std::shared_ptr<const Event> sample_event() {
    auto event = std::make_shared<Event>();
    event->name = "2024-05-20_18-10-00_UTC";
    event->source = data_service::RAN_SOURCE;
    // ALPH becomes index 0 and BETA index 1, five times stronger. The tests address the stations
    // by these numbers.
    add_station(*event, "ALPH", 0.02);
    add_station(*event, "BETA", 0.1);
    // Written by hand, so it must agree with the amplitudes above. The station named here sets the
    // reference range of the charts, also when the other one is picked.
    event->max_pga = {0.1, "BETA", "EW"};
    return event;
}

TEST(ChartChoices, PageValuesOutsideTheOptionsMeanTheClassicView) {
    EXPECT_EQ(app::quantity_value(Json("velocity")), analysis::Quantity::Velocity);
    EXPECT_EQ(app::quantity_value(Json("displacement")), analysis::Quantity::Displacement);
    EXPECT_EQ(app::damping_value(Json("10")), 10);
    EXPECT_EQ(app::smoothing_value(Json("konno-ohmachi")), analysis::Smoothing::KonnoOhmachi);
    // Matching is exact: a capital letter, a number in place of text, a damping that is not
    // offered, null and an empty array fall back to the defaults. "file" is a damping choice that
    // means no computed damping, hence nullopt, and it means nothing to the other two readers.
    for (const Json& odd :
         {Json(nullptr), Json("Velocity"), Json(5), Json("7"), Json("file"), Json::array()}) {
        SCOPED_TRACE(odd.dump());
        EXPECT_EQ(app::quantity_value(odd), analysis::Quantity::Acceleration);
        EXPECT_EQ(app::damping_value(odd), std::nullopt);
        EXPECT_EQ(app::smoothing_value(odd), analysis::Smoothing::None);
    }
}

TEST(EngineeringDashboard, DefaultChoicesDrawExactlyTheClassicCharts) {
    analysis::reset_station_analyses();
    const auto event = sample_event();
    // The overload with default choices is held against the one that takes a plain event pointer
    // and no choices. The outputs are compared whole, so a stray subtitle, note or changed range
    // in the default view would show up.
    EXPECT_EQ(app::dashboard_outputs(event, 1, STAR, {}), app::dashboard_outputs(event.get(), 1, STAR));
    // Without an event both overloads must still answer, and answer alike.
    EXPECT_EQ(app::dashboard_outputs(nullptr, 1, STAR, {}), app::dashboard_outputs(nullptr, 1, STAR));
}

TEST(EngineeringDashboard, VelocityAndDisplacementFollowTheQuantity) {
    analysis::reset_station_analyses();
    const auto event = sample_event();
    struct Case {
        analysis::Quantity quantity;
        std::string title;
        std::string axis;
    };
    for (const Case& c :
         {Case{analysis::Quantity::Velocity, "Velocity time history - ALPH - dir NS", "Vel (cm/s)"},
          Case{analysis::Quantity::Displacement, "Displacement time history - ALPH - dir NS", "Disp (cm)"}}) {
        SCOPED_TRACE(c.axis);
        // ALPH is picked on purpose: its own range and the reference range, taken from the
        // stronger BETA, then differ, so mixing them up fails the checks below.
        const auto outputs =
            app::dashboard_outputs(event, 0, STAR, {c.quantity, std::nullopt, analysis::Smoothing::None});
        const Json& ns = outputs[2];
        EXPECT_EQ(ns["layout"]["title"]["text"], c.title);
        EXPECT_EQ(ns["layout"]["yaxis"]["title"]["text"], c.axis);

        const auto selected = analysis::station_analysis(event, 0);
        const auto reference = analysis::station_analysis(event, 1);
        // The rows come straight from the analysis, not from the drawn chart, so the chart's range
        // is checked against the full computed series.
        const auto& rows = c.quantity == analysis::Quantity::Velocity ? selected->velocity_cm_s()
                                                                      : selected->displacement_cm();
        const auto& reference_rows = c.quantity == analysis::Quantity::Velocity
                                         ? reference->velocity_cm_s()
                                         : reference->displacement_cm();
        // One peak is taken over the three components, so the three charts share a symmetric axis
        // and can be compared by eye. For ALPH in velocity it comes to about 100 × 0.02 × 9.81 /
        // (2π × 2.5) ≈ 1.25 cm/s.
        double peak = 0.0;
        double reference_peak = 0.0;
        for (std::size_t k = 0; k < 3; ++k) {
            for (const double v : rows[k]) peak = std::max(peak, std::abs(v));
            for (const double v : reference_rows[k]) reference_peak = std::max(reference_peak, std::abs(v));
        }
        for (std::size_t chart = 1; chart <= 3; ++chart) {
            // Equality is exact here: the limits must be the unrounded peak, without a margin.
            EXPECT_EQ(outputs[chart]["layout"]["yaxis"]["range"], Json::array({-peak, peak}));
            EXPECT_EQ(outputs[chart]["layout"]["meta"]["reference_y_range"],
                      Json::array({-reference_peak, reference_peak}));
        }
        // A sine of 0.02 g peaks near 0.02·g/(2πf) in velocity.
        if (c.quantity == analysis::Quantity::Velocity)
            EXPECT_NEAR(peak,
                        100.0 * 0.02 * ground_motion::STANDARD_GRAVITY / (2.0 * std::numbers::pi * SINE_HZ),
                        0.02 * peak);
        // Spectra, Husid and texts do not depend on the quantity.
        const auto classic = app::dashboard_outputs(event.get(), 0, STAR);
        for (const std::size_t same : {0u, 4u, 5u, 6u, 7u}) EXPECT_EQ(outputs[same], classic[same]) << same;
    }
    // With no event the title still follows the chosen quantity and merely leaves out the station
    // name.
    EXPECT_EQ(app::dashboard_outputs(nullptr, 0, STAR,
                                     {analysis::Quantity::Velocity, std::nullopt,
                                      analysis::Smoothing::None})[1]["layout"]["title"]["text"],
              "Velocity time history - dir EW");
}

TEST(EngineeringDashboard, ComputedDampingReplacesTheFileSpectraAndFivePercentComparesThem) {
    analysis::reset_station_analyses();
    const auto event = sample_event();
    // The chart is copied out with const auto; a reference into the returned collection could
    // dangle once the statement ends.
    const auto five = app::dashboard_outputs(
        event, 1, STAR, {analysis::Quantity::Acceleration, 5, analysis::Smoothing::None})[4];
    // Three computed curves come first, then the three of the file. That order fixes the indices 0
    // and 3 used below.
    ASSERT_EQ(five["data"].size(), 6u);
    EXPECT_EQ(five["data"][0]["name"], "BETA - EW (5 %)");
    EXPECT_EQ(five["data"][3]["name"], "BETA - EW (file)");
    EXPECT_EQ(five["data"][3]["line"]["dash"], "dot");
    EXPECT_EQ(five["layout"]["title"]["text"], "Elastic acceleration spectra - 5 % computed");
    const std::string note = five["layout"]["annotations"][0]["text"];
    EXPECT_NE(note.find("pseudo-spectral acceleration"), std::string::npos);
    EXPECT_NE(note.find("largest difference"), std::string::npos);

    const auto twenty = app::dashboard_outputs(
        event, 1, STAR, {analysis::Quantity::Acceleration, 20, analysis::Smoothing::None})[4];
    // The file's spectra are for 5 % damping, so at 20 % there is nothing to compare with: the
    // dotted curves and the sentence on the largest difference both drop out.
    ASSERT_EQ(twenty["data"].size(), 3u);
    const std::string twenty_note = twenty["layout"]["annotations"][0]["text"];
    EXPECT_NE(twenty_note.find("pseudo-spectral acceleration"), std::string::npos);
    EXPECT_EQ(twenty_note.find("largest difference"), std::string::npos);
    // At T = 0.4 s the sine is in resonance: more damping, less response.
    const double at_twenty = twenty["data"][0]["y"][1];
    const double at_five = five["data"][0]["y"][1];
    EXPECT_LT(at_twenty, at_five);
    // BETA is the picked station and the reference at once, so its own 20 % spectra give the
    // reference range. The upper limit is the highest value of the three components plus 5 %
    // headroom, and the lower limit is 0.
    const auto computed = analysis::station_analysis(event, 1)->damped_spectra(*event, 20);
    double peak = 0.0;
    for (const auto& row : *computed)
        for (const double v : row) peak = std::max(peak, v);
    EXPECT_EQ(twenty["layout"]["meta"]["reference_y_range"], Json::array({0, 1.05 * peak}));
}

// The result is one number, the worst of the components. Dividing by a component's own peak keeps
// a weak component from being hidden by a strong one, and a component whose file row is zero is
// skipped, as its ratio would have no finite value.
TEST(SpectraDifference, LargestDifferenceInPercentOfEachComponentsPeak) {
    const data_service::ComponentRows file = {{{1.0, 2.0}, {0.5, 0.5}, {0.0, 0.0}}};
    const data_service::ComponentRows computed = {{{1.0, 2.1}, {0.5, 0.6}, {0.0, 0.3}}};
    // EW 0.1 of 2 = 5 %, NS 0.1 of 0.5 = 20 %, UD has no peak to compare with.
    EXPECT_NEAR(app::spectra_difference_percent(file, computed), 20.0, 1e-9);
    EXPECT_EQ(app::spectra_difference_percent(file, file), 0.0);
}

TEST(StationAnalyses, KeptPerStationAndReleasedWithTheirEvent) {
    analysis::reset_station_analyses();
    auto event = sample_event();
    // A weak pointer watches the event without owning it, so it expires as soon as the last owner
    // lets go.
    const std::weak_ptr<const Event> watched = event;
    const auto first = analysis::station_analysis(event, 0);
    // Shared pointers compare by address: equality means that the same analysis was handed out
    // again, not merely one with equal values.
    EXPECT_EQ(analysis::station_analysis(event, 0), first);
    EXPECT_NE(analysis::station_analysis(event, 1), first);
    EXPECT_EQ(first->damped_spectra(*event, 10), first->damped_spectra(*event, 10));

    // The cache never keeps an event alive that the memory cache let go.
    event.reset();
    // The analysis is still held by first at this point, so neither it nor the cache may own the
    // event. That is also why calls such as damped_spectra take the event as an argument.
    EXPECT_TRUE(watched.expired());
    // The new event has equal contents and may even land at the released address, yet it must get
    // an analysis of its own. Because first is still held, the new analysis cannot share its
    // address by chance.
    const auto other = sample_event();
    EXPECT_NE(analysis::station_analysis(other, 0), first);
}

TEST(ParameterTable, CellsAreEmptyWithoutAStationAndFormattedWithOne) {
    analysis::reset_station_analyses();
    // Cells are listed row by row with three components to a row, so cell = 3 × row + component.
    // Index 6 is row 2, EW, and index 15 is row 5, EW.
    const std::size_t cells = app::parameter_rows().size() * 3;
    const auto empty = app::parameter_cell_texts(nullptr);
    EXPECT_EQ(empty, std::vector<std::string>(cells, "—"));

    const auto event = sample_event();
    const auto texts = app::parameter_cell_texts(analysis::station_analysis(event, 1).get());
    ASSERT_EQ(texts.size(), cells);
    EXPECT_EQ(texts[0], "0.1");   // PGA EW
    EXPECT_EQ(texts[1], "0.05");  // PGA NS
    EXPECT_EQ(texts[2], "0.02");  // PGA UD
    // Small amplitudes keep four significant digits; durations two decimals.
    const auto small = app::parameter_cell_texts(analysis::station_analysis(event, 0).get());
    // ALPH's UD peak is 0.2 × 0.02 = 0.004 g; trailing zeros are dropped from amplitudes.
    EXPECT_EQ(small[2], "0.004");
    EXPECT_EQ(small[6], "0.08062");  // PGD EW of the 0.02 g sine, ≈ 0.0795 cm plus the detrend
    // The energy of a steady sine grows evenly, so going from 5 % to 75 % of it takes 70 % of 20
    // s, which is 14 s. Durations keep their trailing zeros.
    EXPECT_EQ(small[15], "14.00");   // D5–75 EW of a steady 20 s sine
    EXPECT_EQ(app::parameter_cell_id(app::parameter_rows()[3], 2), "gm-arias-ud");
}

TEST(FourierFigure, LogLogSpectraPeakAtTheSineFrequency) {
    analysis::reset_station_analyses();
    const auto event = sample_event();
    // The variable has the same name as the namespace. This compiles because a name in front of ::
    // is looked up among namespaces and types, not variables, so analysis:: still works further
    // down.
    const auto analysis = analysis::station_analysis(event, 0);
    for (const analysis::Smoothing smoothing :
         {analysis::Smoothing::None, analysis::Smoothing::KonnoOhmachi}) {
        const Json figure = app::fourier_figure(*event, 0, *analysis, smoothing);
        EXPECT_EQ(figure["layout"]["xaxis"]["type"], "log");
        EXPECT_EQ(figure["layout"]["yaxis"]["type"], "log");
        ASSERT_EQ(figure["data"].size(), 3u);
        const auto x = figure["data"][0]["x"].get<std::vector<double>>();
        const auto y = figure["data"][0]["y"].get<std::vector<double>>();
        const auto peak = std::max_element(y.begin(), y.end()) - y.begin();
        // The frequencies are discrete and smoothing widens the peak, so the maximum may fall
        // beside 2.5 Hz; 0.1 Hz allows for that.
        EXPECT_NEAR(x[peak], SINE_HZ, 0.1);
        EXPECT_DOUBLE_EQ(x.back(), 50.0);  // Nyquist of 100 Hz sampling
        // A NaN fails this comparison too. ASSERT stops at the first bad value instead of
        // reporting thousands.
        for (const double amplitude : y) ASSERT_GE(amplitude, 0.0);
    }
    const Json smoothed = app::fourier_figure(*event, 0, *analysis, analysis::Smoothing::KonnoOhmachi);
    // The smoothed spectrum comes on a grid of 300 frequencies, not on the bins of the transform.
    // The CSV export of the smoothed table expects the same 300 rows.
    EXPECT_EQ(smoothed["data"][0]["x"].size(), 300u);
    EXPECT_NE(smoothed["layout"]["title"]["text"].get<std::string>().find("Konno"), std::string::npos);
}

// Splits at newlines and drops whatever follows the last one: "a\nb\nc" gives a and b. The row
// counts below therefore also require that the last row of an export ends with a newline.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The condition assigns end before the body reads it, and start then moves just past the
    // newline found. An empty line yields an empty string.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

TEST(CsvExport, EachTableHasItsHeaderAndOneRowPerValue) {
    analysis::reset_station_analyses();
    const auto event = sample_event();
    // The row count leaves out the heading line, which is added where it is compared.
    struct Case {
        app::CsvTable table;
        analysis::ChartChoices choices;
        std::string file_name;
        std::string header;
        std::size_t rows;
    };
    // The number of frequencies depends on how the transform treats the record length, so it is
    // taken from the analysis instead of being written down.
    const std::size_t bins = analysis::station_analysis(event, 1)->fourier()[0].frequencies_hz.size();
    const Case cases[] = {
        {app::CsvTable::Records,
         {},
         "2024-05-20_18-10-00_UTC_BETA_acceleration.csv",
         "t (s),EW acceleration (g),NS acceleration (g),UD acceleration (g)",
         2001},
        {app::CsvTable::Records,
         {analysis::Quantity::Displacement, std::nullopt, analysis::Smoothing::None},
         "2024-05-20_18-10-00_UTC_BETA_displacement.csv",
         "t (s),EW displacement (cm),NS displacement (cm),UD displacement (cm)",
         2001},
        {app::CsvTable::Spectra,
         {},
         "2024-05-20_18-10-00_UTC_BETA_spectra.csv",
         "T (s),EW Sa 5 % file (g),NS Sa 5 % file (g),UD Sa 5 % file (g)",
         3},
        {app::CsvTable::Spectra,
         {analysis::Quantity::Acceleration, 5, analysis::Smoothing::None},
         "2024-05-20_18-10-00_UTC_BETA_spectra_5pct.csv",
         "T (s),EW pseudo-spectral acceleration 5 % computed (g),NS pseudo-spectral acceleration 5 % "
         "computed (g),"
         "UD pseudo-spectral acceleration 5 % computed (g),EW Sa 5 % file (g),"
         "NS Sa 5 % file (g),UD Sa 5 % file (g)",
         3},
        {app::CsvTable::Spectra,
         {analysis::Quantity::Acceleration, 10, analysis::Smoothing::None},
         "2024-05-20_18-10-00_UTC_BETA_spectra_10pct.csv",
         "T (s),EW pseudo-spectral acceleration 10 % computed (g),NS pseudo-spectral acceleration 10 % "
         "computed (g),"
         "UD pseudo-spectral acceleration 10 % computed (g)",
         3},
        {app::CsvTable::Spectra,
         {analysis::Quantity::Acceleration, std::nullopt, analysis::Smoothing::None,
          analysis::HorizontalMeasure::RotD50},
         "2024-05-20_18-10-00_UTC_BETA_spectra.csv",
         "T (s),EW Sa 5 % file (g),NS Sa 5 % file (g),UD Sa 5 % file (g),"
         "RotD50 pseudo-spectral acceleration 5 % (g),RotD100 pseudo-spectral acceleration 5 % (g),"
         "RotD100 angle from EW towards NS (deg),RotD00 pseudo-spectral acceleration 5 % (g)",
         3},
        {app::CsvTable::Spectra,
         {analysis::Quantity::Acceleration, std::nullopt, analysis::Smoothing::None,
          analysis::HorizontalMeasure::AsRecorded, BAND_PASS},
         "2024-05-20_18-10-00_UTC_BETA_spectra_bandpass.csv",
         "T (s),\"EW pseudo-spectral acceleration 5 % computed (g) after band-pass 0.1\u201325 Hz, order 4 "
         "each way\","
         "\"NS pseudo-spectral acceleration 5 % computed (g) after band-pass 0.1\u201325 Hz, order 4 each "
         "way\","
         "\"UD pseudo-spectral acceleration 5 % computed (g) after band-pass 0.1\u201325 Hz, order 4 each "
         "way\"",
         3},
        {app::CsvTable::Fourier,
         {},
         "2024-05-20_18-10-00_UTC_BETA_fourier.csv",
         "f (Hz),EW FAS (g·s),NS FAS (g·s),UD FAS (g·s)",
         bins},
        {app::CsvTable::Fourier,
         {analysis::Quantity::Acceleration, std::nullopt, analysis::Smoothing::KonnoOhmachi},
         "2024-05-20_18-10-00_UTC_BETA_fourier_smoothed.csv",
         "f (Hz),EW FAS Konno-Ohmachi b=40 (g·s),NS FAS Konno-Ohmachi b=40 (g·s),UD FAS Konno-Ohmachi b=40 "
         "(g·s)",
         300},
        {app::CsvTable::Parameters,
         {},
         "2024-05-20_18-10-00_UTC_BETA_parameters.csv",
         "parameter,EW,NS,UD,RotD50,RotD100",
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_name);
        const app::CsvFile file = app::csv_export(event, 1, c.table, c.choices);
        EXPECT_EQ(file.file_name, c.file_name);
        const auto rows = lines(file.text);
        // ASSERT is needed before the rows are indexed: an empty export would otherwise be read
        // out of bounds.
        ASSERT_EQ(rows.size(), c.rows + 1);
        EXPECT_EQ(rows[0], c.header);
        // Separators outside quoted headings.
        const auto separators = [](const std::string& row) {
            bool quoted = false;
            long count = 0;
            for (const char ch : row) {
                // A doubled quote inside a field flips the state twice and so leaves it unchanged.
                if (ch == '"') quoted = !quoted;
                // The comparison and the && are evaluated before +=, so the sum grows by 1 for a
                // separator and by 0 otherwise. The band-pass spectra heading has six commas, of
                // which three lie inside quotes, leaving three separators for four columns.
                count += ch == ',' && !quoted;
            }
            return count;
        };
        // Comparing separators catches a row with a missing or extra column, which the row count
        // alone would not show.
        for (const std::string& row : rows) ASSERT_EQ(separators(row), separators(c.header)) << row;
    }
    // Values are written exactly, not rounded for drawing.
    const auto records = lines(app::csv_export(event, 1, app::CsvTable::Records, {}).text);
    // Row 0 is the heading, so row 11 is sample k = 10 at 0.1 s, the first crest of the sine: the
    // full 0.1 g on EW and half of it on NS.
    EXPECT_EQ(records[11], "0.1,0.1,0.05,0.020000000000000004");  // 0.2 × 0.1 as stored
    const auto parameters = lines(app::csv_export(event, 1, app::CsvTable::Parameters, {}).text);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rotated values that follow are left open.
    EXPECT_EQ(parameters[1].rfind("PGA (g),0.1,0.05,0.020000000000000004,", 0), 0u) << parameters[1];
    // Row 4 is the Arias intensity. Its RotD50 and RotD100 cells stay empty but keep their commas,
    // so the row has as many columns as the heading.
    EXPECT_TRUE(parameters[4].ends_with(",,")) << parameters[4];  // no rotated value of the Arias intensity
}

TEST(CsvExport, TableNamesOfTheRoute) {
    EXPECT_EQ(app::csv_table_value("records"), app::CsvTable::Records);
    EXPECT_EQ(app::csv_table_value("parameters"), app::CsvTable::Parameters);
    // A chart's name is not enough: a name with no table gives nullopt rather than a default
    // table.
    EXPECT_EQ(app::csv_table_value("husid"), std::nullopt);
    EXPECT_EQ(app::csv_table_value(""), std::nullopt);
}

// BETA's NS is half its EW, in phase: every rotated peak is |EW|·max(cos θ + ½ sin θ) = √1.25 × EW at
// θ ≈ 26.6°, within the 1° step.
TEST(RotatedViews, SpectraChartDrawsTheMeasuresOverTheRecordedCurves) {
    analysis::reset_station_analyses();
    const auto event = sample_event();
    analysis::ChartChoices choices;
    choices.damping = 5;
    choices.measure = analysis::HorizontalMeasure::RotD50AndRotD100;
    const Json figure = app::dashboard_outputs(event, 1, STAR, choices)[4];
    // Three computed curves, three of the file and two measures. The measures come last, at 6 and
    // 7, so the indices of the recorded curves do not move.
    ASSERT_EQ(figure["data"].size(), 8u);  // computed, file, RotD50, RotD100
    EXPECT_EQ(figure["data"][6]["name"], "BETA - RotD50 (5 %)");
    EXPECT_EQ(figure["data"][7]["name"], "BETA - RotD100 (5 %)");
    const auto ew = figure["data"][0]["y"].get<std::vector<double>>();
    const auto rotd100 = figure["data"][7]["y"].get<std::vector<double>>();
    // The exact angle is 26.57° and the nearest whole degree 27°. The loss is 1 - cos(0.43°) ≈
    // 0.00003, well inside the relative tolerance of 0.0001.
    for (std::size_t j = 0; j < ew.size(); ++j)
        EXPECT_NEAR(rotd100[j], std::sqrt(1.25) * ew[j], 1e-4 * ew[j]) << j;
    // The reference range has to make room for the rotated curve, which is about 1.118 times the
    // recorded EW; a range taken from the components alone would cut it off.
    EXPECT_GE(figure["layout"]["meta"]["reference_y_range"][1].get<double>(), 1.05 * rotd100[1]);

    // With the file's spectra the measures are computed at 5 % and drawn over them, said in the note.
    choices.damping.reset();
    choices.measure = analysis::HorizontalMeasure::RotD100;
    const Json over_file = app::dashboard_outputs(event, 1, STAR, choices)[4];
    // Three curves of the file and one measure, so RotD100 moves to index 3.
    ASSERT_EQ(over_file["data"].size(), 4u);
    EXPECT_EQ(over_file["data"][0]["name"], "BETA - EW");
    // The measure is the same curve as in the first chart: without a chosen damping it is computed
    // at the file's 5 %.
    EXPECT_EQ(over_file["data"][3]["y"], figure["data"][7]["y"]);
    EXPECT_NE(over_file["layout"]["annotations"][0]["text"].get<std::string>().find("pseudo-spectral"),
              std::string::npos);
    // The RotD100 hover names the angle (about 27° here); the note lies under the period axis, off the
    // curves.
    const Json& rotd100_trace = over_file["data"][3];
    // The angle belongs to a period, so there must be one entry per point or the hover would show
    // the angle of another point.
    ASSERT_EQ(rotd100_trace["customdata"].size(), rotd100_trace["x"].size());
    EXPECT_NEAR(rotd100_trace["customdata"][1].get<double>(), 26.6, 1.0);
    EXPECT_NE(rotd100_trace["hovertemplate"].get<std::string>().find(
                  "angle: %{customdata:.0f}° from EW towards NS"),
              std::string::npos);
    const Json& note = over_file["layout"]["annotations"][0];
    EXPECT_EQ(note["y"], 0.0);
    EXPECT_EQ(note["yanchor"], "top");
    // The top anchor hangs the text below its point and the negative shift moves it further down,
    // so the bottom margin has to grow to hold it.
    EXPECT_LT(note["yshift"].get<double>(), 0.0);
    EXPECT_GT(over_file["layout"]["margin"]["b"].get<int>(), 48);
}

TEST(RotatedViews, ParameterTableHasRotatedPeaksOfTheHorizontals) {
    analysis::reset_station_analyses();
    // Six cells: PGA, PGV and PGD, each with RotD50 followed by RotD100. Index 1 is therefore the
    // RotD100 of PGA.
    EXPECT_EQ(app::rotated_cell_texts(nullptr), std::vector<std::string>(6, "—"));
    EXPECT_EQ(app::rotated_cell_id("pgv", 1), "gm-pgv-rotd100");
    const auto event = sample_event();
    const auto analysis = analysis::station_analysis(event, 1);
    const auto texts = app::rotated_cell_texts(analysis.get());
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[1], "0.1118");  // PGA RotD100 = √1.25 × 0.1 g
    for (const std::string key : {"pga", "pgv", "pgd"}) {
        SCOPED_TRACE(key);
        const auto values = analysis::rotated_values(*analysis, key);
        // RotD50 is the median over the angles and RotD100 the maximum. With both horizontals in
        // phase the peak varies with the angle, so the two cannot be equal.
        EXPECT_LT(values[0], values[1]);
    }
    const auto pgv = analysis::rotated_values(*analysis, "pgv");
    EXPECT_NEAR(pgv[1], std::sqrt(1.25) * analysis->measures()[0].pgv_cm_s, 1e-4 * pgv[1]);
}

TEST(RecordProcessing, BandPassFeedsEveryComputedViewAndReplacesTheFileSpectrum) {
    analysis::reset_station_analyses();
    const auto event = sample_event();
    analysis::ChartChoices choices;
    choices.processing = BAND_PASS;
    const auto outputs = app::dashboard_outputs(event, 1, STAR, choices);
    const Json& spectra = outputs[4];
    // No damping is chosen, yet the spectra are computed at 5 %: the file's spectrum belongs to
    // the unfiltered record and may not stand beside filtered data.
    ASSERT_EQ(spectra["data"].size(), 3u);  // the computed 5 % curves only
    // The title stays short; the processing is named on a line of its own under it, as on every chart
    // drawn from the processed record.
    EXPECT_EQ(spectra["layout"]["title"]["text"], "Elastic acceleration spectra - 5 % computed");
    for (const std::size_t output : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(output);
        EXPECT_EQ(outputs[output]["layout"]["title"]["subtitle"]["text"],
                  "band-pass 0.1\u201325 Hz, order 4 each way");
    }
    // The counter-check: without processing the subtitle is absent altogether, not present and
    // empty.
    EXPECT_FALSE(app::dashboard_outputs(event, 1, STAR, {})[1]["layout"]["title"].contains("subtitle"));
    // The note explains the dotted curves of the file, so that sentence has to go when those
    // curves do.
    EXPECT_EQ(spectra["layout"]["annotations"][0]["text"].get<std::string>().find("Dotted"),
              std::string::npos);

    // The processing is part of what identifies an analysis: the filtered and the published one of
    // a station exist side by side, and asking again with equal corners and order returns the same
    // object.
    const auto processed = analysis::station_analysis(event, 1, BAND_PASS);
    const auto published = analysis::station_analysis(event, 1);
    EXPECT_NE(processed, published);
    EXPECT_EQ(analysis::station_analysis(event, 1, BAND_PASS), processed);
    // The records drawn are the filtered ones: the tapered start is near zero where the sine is not.
    const auto& filtered = processed->accelerations(*event)[0];
    EXPECT_NE(filtered, event->records[1][0]);
    // The addresses are compared: the published analysis hands back the event's own rows, not a
    // copy. The filtered rows are read through a reference, so processed has to stay alive while
    // they are in use.
    EXPECT_EQ(&published->accelerations(*event), &event->records[1]);
    EXPECT_NEAR(outputs[1]["data"][0]["y"][5].get<double>(), filtered[5], 1e-6);
    EXPECT_NE(outputs[5], app::dashboard_outputs(event, 1, STAR, {})[5]);  // Husid of the filtered record

    // The published analysis stays; a new band-pass of the station replaces the former one.
    const std::weak_ptr<const analysis::StationAnalysis> former = processed;
    const analysis::Processing other = ground_motion::BandPass{0.2, 20.0, 2};
    // processed is still held here, so a different address does prove another analysis and not a
    // reused place in memory.
    const auto replaced = analysis::station_analysis(event, 1, other);
    EXPECT_NE(replaced, processed);
    EXPECT_EQ(analysis::station_analysis(event, 1), published);
}

// A band-pass kept from a 200 Hz station reaches a 100 Hz one: that station is drawn, tabulated and exported
// as published, and the page says why; nothing fails.
TEST(RecordProcessing, AKeptChoiceThatDoesNotSuitTheStationLeavesItAsPublished) {
    analysis::reset_station_analyses();
    const auto event = sample_event();  // sampled at 100 Hz: the high corner may reach 45 Hz
    // Sampled at 200 Hz the Nyquist frequency is 100 Hz and the limit 0.9 × 100 = 90 Hz, so 80 Hz
    // fits. At 100 Hz the limit is 45 Hz and it does not.
    const analysis::Processing kept = ground_motion::BandPass{0.1, 80.0, 4};
    const auto& station = event->stations[1];
    // A processing that suits the station comes back unchanged, and one that does not becomes
    // nullopt, which is the same as no processing. The refusal text is the counterpart: filled in
    // the second case and empty in the first.
    EXPECT_EQ(analysis::processing_for_station(kept, station), std::nullopt);
    EXPECT_EQ(analysis::processing_for_station(BAND_PASS, station), BAND_PASS);
    EXPECT_EQ(analysis::processing_for_station(std::nullopt, station), std::nullopt);
    EXPECT_EQ(analysis::processing_refusal(kept, station),
              "band-pass 0.1\u201380 Hz cannot be applied to BETA (Nyquist 50 Hz): shown as published");
    EXPECT_EQ(analysis::processing_refusal(BAND_PASS, station), "");
    EXPECT_EQ(app::processing_in_force_text(BAND_PASS, BAND_PASS),
              "In force: band-pass 0.1\u201325 Hz, order 4 each way");
    // The first argument is the choice kept, the second what was applied. A choice that was not
    // applied is reported as published; with no choice at all there is nothing to say and the text
    // is empty.
    EXPECT_EQ(app::processing_in_force_text(kept, std::nullopt), "In force: as published");
    EXPECT_EQ(app::processing_in_force_text(std::nullopt, std::nullopt), "");

    analysis::ChartChoices choices;
    choices.processing = kept;
    // Equality of the whole output means that no subtitle or filtered curve is left over from the
    // refused choice.
    EXPECT_EQ(app::dashboard_outputs(event, 1, STAR, choices), app::dashboard_outputs(event, 1, STAR, {}));
    for (const app::CsvTable table : {app::CsvTable::Records, app::CsvTable::Spectra, app::CsvTable::Fourier,
                                      app::CsvTable::Parameters}) {
        EXPECT_EQ(app::csv_export(event, 1, table, choices).text, app::csv_export(event, 1, table, {}).text);
    }
    // Picked at 200 Hz, the station is filtered while the reference station of the scale, sampled at
    // 100 Hz, is taken as published: neither fails.
    auto mixed = std::make_shared<Event>(*event);
    mixed->stations[0].dt_s = 0.005;
    const auto processed = app::dashboard_outputs(std::shared_ptr<const Event>(mixed), 0, STAR, choices);
    EXPECT_EQ(processed[1]["layout"]["title"]["subtitle"]["text"],
              "band-pass 0.1\u201380 Hz, order 4 each way");
    // BETA still sets the scale although the band-pass does not suit it, so the choice is judged
    // for each of the two stations separately.
    EXPECT_EQ(processed[1]["layout"]["meta"]["reference_station"], "BETA");

    EXPECT_EQ(app::parameter_note(std::nullopt).rfind("Computed from the stored acceleration: ", 0), 0u);
    EXPECT_EQ(app::parameter_note(BAND_PASS).rfind(
                  "Computed from the acceleration after a band-pass 0.1\u201325 Hz, order 4 each way: ", 0),
              0u);
    // A processed export names the filter in its headings.
    choices.processing = BAND_PASS;
    const std::string records = app::csv_export(event, 1, app::CsvTable::Records, choices).text;
    // The first line is the heading. Its quotes are needed because the filter's name contains a
    // comma.
    EXPECT_EQ(records.substr(0, records.find('\n')),
              "t (s),\"EW acceleration (g) after band-pass 0.1\u201325 Hz, order 4 each way\","
              "\"NS acceleration (g) after band-pass 0.1\u201325 Hz, order 4 each way\","
              "\"UD acceleration (g) after band-pass 0.1\u201325 Hz, order 4 each way\"");
}

TEST(RecordProcessing, PageValuesAreCheckedBeforeTheyReachTheCharts) {
    // The fields arrive as page values, so numbers, text and null all occur. A dt of 0 means that
    // no station is picked yet.
    struct Case {
        Json mode, low, high, order;
        double dt;
        analysis::Processing processing;
        bool valid;
        std::string message;
    };
    // Without a station there is no Nyquist limit, so 60 to 80 Hz is accepted, though it would be
    // refused at 100 Hz. Equal corners are refused as well. At dt 0.01 the limit is 0.9 × 50 = 45
    // Hz, so 46 is just too high.
    const Case cases[] = {
        {"published", 0.1, 25, 4, 0.01, std::nullopt, true, ""},
        {nullptr, nullptr, nullptr, nullptr, 0.0, std::nullopt, true, ""},
        {"band-pass", 0.1, 25, 4, 0.01, BAND_PASS, true, ""},
        {"band-pass", "0.5", "20", "2", 0.005, ground_motion::BandPass{0.5, 20.0, 2}, true, ""},
        {"band-pass", 60, 80, 4, 0.0, ground_motion::BandPass{60.0, 80.0, 4}, true, ""},  // no station yet
        {"band-pass", 25, 25, 4, 0.01, std::nullopt, false, "The low corner must be below the high corner."},
        {"band-pass", 0, 25, 4, 0.01, std::nullopt, false, "The low corner must be above 0 Hz."},
        {"band-pass", 0.1, 46, 4, 0.01, std::nullopt, false,
         "The high corner must be at most 0.9 × Nyquist (45 Hz for this station)."},
        {"band-pass", nullptr, 25, 4, 0.01, std::nullopt, false, "Enter both corners in Hz."},
    };
    for (const Case& c : cases) {
        // Several cases expect an empty message, so the low corner is added to tell them apart in
        // a failure report.
        SCOPED_TRACE(c.message + " " + c.low.dump());
        const app::ProcessingAnswer answer = app::read_processing(c.mode, c.low, c.high, c.order, c.dt);
        EXPECT_EQ(answer.processing, c.processing);
        EXPECT_EQ(answer.valid, c.valid);
        EXPECT_EQ(answer.message, c.message);
    }
    // The store's value reads back; anything else is the record as published.
    EXPECT_EQ(app::processing_value(app::processing_json(BAND_PASS)), BAND_PASS);
    EXPECT_EQ(app::processing_json(std::nullopt), Json(nullptr));
    // An incomplete object is not filled up with defaults: without the high corner and the order
    // it counts as published.
    EXPECT_EQ(app::processing_value(Json{{"low_hz", 0.1}}), std::nullopt);
    EXPECT_EQ(app::measure_value(Json("RotD50 and RotD100")), analysis::HorizontalMeasure::RotD50AndRotD100);
    EXPECT_EQ(app::measure_value(Json("as-recorded")), analysis::HorizontalMeasure::AsRecorded);
    // The names are case-sensitive, and an unknown one falls back to the recorded components.
    EXPECT_EQ(app::measure_value(Json("rotd50")), analysis::HorizontalMeasure::AsRecorded);
}

}  // namespace
