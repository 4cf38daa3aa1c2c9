/*
 * Feeds hand-made events to dashboard_outputs and checks the eight values it returns by position:
 * the map at 0, the EW, NS and UD records at 1 to 3, the spectra at 4, the Husid plot at 5, and
 * the station and export texts at 6 and 7. The sample event pairs a weak station with a strong
 * one, so the selected station and the reference station can be told apart. Other tests call the
 * helpers directly: map view, record axis, station index and star image. The binding test goes
 * through the shared event memory, which it clears before and after.
 */
#include <gtest/gtest.h>
#include <spng.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/figures/dashboard_figures.h"
#include "app/figures/epicentre_star.h"
#include "app/figures/figures.h"
#include "app/selection/event_cache.h"
#include "ground_motion/husid.h"

namespace {

using app::Json;
using data_service::Event;
using data_service::Station;

// The caller supplies the star's data URI, and the map layer must carry exactly this text.
constexpr const char* STAR = "data:image/png;base64,STAR";

// One station with a decaying wave: `samples` values at 0.01 s, peak `amplitude` on EW.
void add_station(Event& event, const std::string& name, double lat, double lon, std::size_t samples,
                 double amplitude) {
    // An event keeps its stations, times, records, periods and spectra in parallel vectors: entry
    // i of each belongs to station i. This function therefore appends exactly one entry to all
    // five, even when there are no samples.
    Station station;
    station.name = name;
    station.latitude = lat;
    station.longitude = lon;
    station.distance_km = 3.14159;
    station.dt_s = 0.01;
    station.pga = {amplitude, "EW"};
    station.sa03 = {0.5 * amplitude, "NS"};
    station.sa1 = {0.0, "-"};
    event.stations.push_back(station);
    std::vector<double> times(samples);
    data_service::ComponentRows record;
    for (std::size_t k = 0; k < samples; ++k) {
        times[k] = static_cast<double>(k) * 0.01;
        const double wave =
            std::exp(-0.002 * static_cast<double>(k)) * std::sin(0.3 * static_cast<double>(k));
        record[0].push_back(amplitude * wave);
        record[1].push_back(-0.8 * amplitude * wave);
        record[2].push_back(0.3 * amplitude * wave);
    }
    // The wave starts at sin(0) = 0 and stays below 1 in size, so this sample is the largest of
    // the record. Tests can then compare axis ranges with the amplitude without a tolerance. An
    // empty record has no first sample to overwrite.
    if (samples > 0) record[0][0] = amplitude;  // the EW peak, exactly
    event.times.push_back(times);
    event.records.push_back(record);
    event.periods.push_back({0.01, 0.1, 0.5, 1.0, 3.0});
    // The rows are EW, NS and UD, with one value for each period above. The largest is EW at 0.1
    // s, twice the amplitude; the reference range of the spectra is built on it.
    event.spectra.push_back(
        {{{amplitude, 2 * amplitude, 1.5 * amplitude, amplitude, 0.2 * amplitude},
          {amplitude, 1.8 * amplitude, amplitude, 0.5 * amplitude, 0.1 * amplitude},
          {0.5 * amplitude, amplitude, 0.4 * amplitude, 0.2 * amplitude, 0.1 * amplitude}}});
}

// The strongest station, BETA, comes second, so index 0 shows a station that is not the reference.
// A mix-up of the two would go unnoticed if the first were also the strongest.
Event sample_event() {
    Event event;
    event.name = "2024-05-20_18-10-00_UTC";
    event.source = data_service::RAN_SOURCE;
    event.magnitude = 3.45;
    event.depth_km = 2.25;
    event.latitude = 40.8;
    event.longitude = 14.1;
    add_station(event, "ALPH", 40.85, 14.15, 500, 0.02);
    add_station(event, "BETA", 40.75, 14.0, 400, 0.1);
    event.max_pga = {0.1, "BETA", "EW"};
    return event;
}

std::vector<double> numbers(const Json& array) { return array.get<std::vector<double>>(); }

TEST(FittedMapView, ZoomFollowsTheSpreadOfPoints) {
    struct Case {
        double lat_span;
        double lon_span;
        double zoom;
    };
    // Spreads of 0 and of 0.01 x 0.02 degrees share the zoom 12.4925, so a lone point is not
    // enlarged without limit. At the other end the two widest cases both stop at 5.
    for (const Case c : {Case{0.0, 0.0, 12.4925}, Case{0.01, 0.02, 12.4925}, Case{0.2, 0.3, 9.4925},
                         Case{1.0, 1.0, 7.1706}, Case{5.0, 5.0, 5.0}, Case{0.0, 40.0, 5.0}}) {
        SCOPED_TRACE(std::to_string(c.lat_span) + " x " + std::to_string(c.lon_span));
        Event event;
        event.latitude = 40.0;
        event.longitude = 14.0;
        Station far;
        far.latitude = 40.0 + c.lat_span;
        // The station lies north and west of the epicentre, so the longitude span comes out right
        // only if the smaller value is looked for and not taken from the epicentre.
        far.longitude = 14.0 - c.lon_span;
        event.stations = {far};
        const app::MapView view = app::fitted_map_view(event);
        // The expected zooms are rounded to four decimals, hence a tolerance of half a unit in the
        // last one.
        EXPECT_NEAR(view.zoom, c.zoom, 5e-5);
        EXPECT_DOUBLE_EQ(view.lat, 40.0 + c.lat_span / 2);
        EXPECT_DOUBLE_EQ(view.lon, 14.0 - c.lon_span / 2);
    }
}

TEST(DashboardOutputs, WithoutEventOrStationTheChartsAreEmpty) {
    const Event event = sample_event();
    // Three ways to have nothing to show: neither event nor index, an index without an event, and
    // an event without an index.
    for (const auto& [with_event, index] :
         {std::pair{false, std::optional<long long>{}}, std::pair{false, std::optional<long long>{0}},
          std::pair{true, std::optional<long long>{}}}) {
        const auto outputs = app::dashboard_outputs(with_event ? &event : nullptr, index, STAR);
        ASSERT_EQ(outputs.size(), 8u);
        // The first six outputs are figures. A blank chart has no traces, but the blank map has
        // one with an empty lat list, so either form counts as empty.
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_TRUE(outputs[i]["data"].empty() || outputs[i]["data"][0]["lat"].empty());
        EXPECT_EQ(outputs[1]["layout"]["title"]["text"], "Acceleration time history - dir EW");
        EXPECT_EQ(outputs[3]["layout"]["title"]["text"], "Acceleration time history - dir UD");
        EXPECT_EQ(outputs[4]["layout"]["title"]["text"], "Elastic acceleration spectra");
        EXPECT_EQ(outputs[5]["layout"]["title"]["text"], "Husid plot and Significant Duration");
        EXPECT_EQ(outputs[6], "\u2014");
        EXPECT_EQ(outputs[7], "");
    }
}

TEST(DashboardOutputs, StationIndexIsClampedAndReferenceFollowsLargestPga) {
    const Event event = sample_event();
    struct Case {
        long long index;
        const char* shown;
    };
    // The sample has two stations, so -4 is raised to 0 and 99 lowered to 1; a stale or wild index
    // still shows a station.
    for (const Case c : {Case{-4, "ALPH"}, Case{0, "ALPH"}, Case{1, "BETA"}, Case{99, "BETA"}}) {
        SCOPED_TRACE(c.index);
        const auto outputs = app::dashboard_outputs(&event, c.index, STAR);
        const std::string name = c.shown;
        const double own_peak = name == "ALPH" ? 0.02 : 0.1;
        for (std::size_t k = 0; k < 3; ++k) {
            const Json& layout = outputs[1 + k]["layout"];
            EXPECT_EQ(layout["title"]["text"],
                      "Acceleration time history - " + name + " - dir " + data_service::COMPONENTS[k]);
            EXPECT_EQ(outputs[1 + k]["data"][0]["name"], name + " - " + data_service::COMPONENTS[k]);
            // The three charts share one scale, that of the station's largest component. ALPH's NS
            // samples stay within 0.016, yet its chart also runs from -0.02 to 0.02, so the
            // components can be compared by eye.
            EXPECT_EQ(numbers(layout["yaxis"]["range"]), (std::vector<double>{-own_peak, own_peak}));
            EXPECT_EQ(layout["meta"]["reference_station"], "BETA");
            // The reference range stays BETA's 0.1 whichever station is shown.
            EXPECT_EQ(numbers(layout["meta"]["reference_y_range"]), (std::vector<double>{-0.1, 0.1}));
        }
        const Json& spectra = outputs[4]["layout"];
        EXPECT_EQ(spectra["meta"]["reference_station"], "BETA");
        // The upper limit leaves five per cent above BETA's largest ordinate, 2 * 0.1 = 0.2.
        EXPECT_DOUBLE_EQ(numbers(spectra["meta"]["reference_y_range"])[1], 1.05 * 0.2);
        EXPECT_EQ(outputs[0]["data"][1]["lat"][0], name == "ALPH" ? 40.85 : 40.75);
    }
}

TEST(DashboardOutputs, UnloadedLargestPgaStationMakesTheSelectedOneTheReference) {
    Event event = sample_event();
    event.max_pga = {0.5, "GONE", "NS"};  // a catalogue row whose files were never loaded
    const auto outputs = app::dashboard_outputs(&event, 0, STAR);
    for (std::size_t k = 1; k <= 3; ++k) {
        const Json& layout = outputs[k]["layout"];
        EXPECT_EQ(layout["meta"]["reference_station"], "ALPH");
        // The selected station stands in for the missing one, so its own range serves as the
        // reference range. For the spectra below, that means ALPH's 2 * 0.02 = 0.04 in place of
        // BETA's 0.2.
        EXPECT_EQ(layout["meta"]["reference_y_range"], layout["yaxis"]["range"]);
    }
    EXPECT_DOUBLE_EQ(numbers(outputs[4]["layout"]["meta"]["reference_y_range"])[1], 1.05 * 0.04);
}

TEST(DashboardOutputs, SilentStationGetsUnitRangeAndZeroDurations) {
    Event event = sample_event();
    // Only the samples are cleared; the station's listed PGA stays 0.02. The range of -1 to 1
    // below thus shows that the scale comes from the samples, and that a flat record does not get
    // an axis of zero height.
    for (auto& row : event.records[0]) std::fill(row.begin(), row.end(), 0.0);
    const auto outputs = app::dashboard_outputs(&event, 0, STAR);
    EXPECT_EQ(numbers(outputs[1]["layout"]["yaxis"]["range"]), (std::vector<double>{-1.0, 1.0}));
    const Json& husid = outputs[5];
    ASSERT_EQ(husid["data"].size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(husid["data"][k]["name"],
                  std::string("DS(5\u201395) ") + data_service::COMPONENTS[k] + " = 0.00 s");
        // A Husid curve is divided by its final value, which is zero for this record. NaN equals
        // nothing, so a 0/0 that slipped through would fail here.
        for (const double h : numbers(husid["data"][k]["y"])) EXPECT_EQ(h, 0.0);
    }
}

TEST(DashboardOutputs, NotANumberInARecordGivesUnitRange) {
    Event event = sample_event();
    // One bad NS sample is enough to make the scale fall back to -1 to 1, because NaN cannot be
    // the limit of an axis.
    event.records[0][1][7] = std::nan("");
    const auto outputs = app::dashboard_outputs(&event, 0, STAR);
    EXPECT_EQ(numbers(outputs[2]["layout"]["yaxis"]["range"]), (std::vector<double>{-1.0, 1.0}));
}

TEST(DashboardOutputs, LongRecordsAreThinnedButKeepTheirPeaks) {
    Event event;
    event.name = "x";
    // One sample more than the 6000 that are still drawn whole, as the end of this test shows.
    add_station(event, "LONG", 40.8, 14.1, 6001, 0.05);
    event.records[0][1][3] = 0.3;  // a one-sample spike on a dropped sample
    const auto outputs = app::dashboard_outputs(&event, 0, STAR);
    const auto ns = numbers(outputs[2]["data"][0]["y"]);
    // Every second sample of 6001 leaves 3001, and the upper bound allows two more for peaks that
    // are put back. The spike sits at index 3, an odd one, so plain thinning would have lost it.
    EXPECT_GE(ns.size(), 3001u);
    EXPECT_LE(ns.size(), 3003u);
    EXPECT_NE(std::find(ns.begin(), ns.end(), 0.3), ns.end());
    EXPECT_EQ(numbers(outputs[2]["data"][0]["x"]).size(), ns.size());
    EXPECT_DOUBLE_EQ(numbers(outputs[2]["layout"]["yaxis"]["range"])[1], 0.3);

    // Durations come from the full record, not from the thinned curve.
    const auto full =
        ground_motion::significant_duration(event.times[0], ground_motion::husid_curve(event.records[0][0]));
    char expected[64];
    std::snprintf(expected, sizeof expected, "DS(5\u201395) EW = %.2f s", full.seconds());
    EXPECT_EQ(outputs[5]["data"][0]["name"], expected);

    Event whole;
    whole.name = "y";
    add_station(whole, "FULL", 40.8, 14.1, 6000, 0.05);
    EXPECT_EQ(app::dashboard_outputs(&whole, 0, STAR)[1]["data"][0]["y"].size(), 6000u);
}

TEST(DashboardOutputs, NinetySecondsAtTwoHundredHertzStayUnderOneMegabyte) {
    Event event = sample_event();
    // The title's 90 s at 200 Hz make 18000 samples. The amplitude has many digits so that the
    // numbers print long, which makes the size limit a real test.
    add_station(event, "BIG", 40.9, 14.2, 18000, 0.123456789);
    const auto outputs = app::dashboard_outputs(&event, 2, STAR);
    EXPECT_LT(Json(outputs).dump().size(), 1'000'000u);
}

TEST(DashboardTexts, StationAndExportTexts) {
    const Event event = sample_event();
    const auto outputs = app::dashboard_outputs(&event, 0, STAR);
    EXPECT_EQ(outputs[6],
              "Epicentral distance: 3.1 km\nLat/Lon: 40.850, 14.150\n\nMax PGA: 0.0200 g - EW\n"
              "Max Sa(0.3 s): 0.0100 g - NS\nMax Sa(1 s): 0.0000 g - -");
    // The date and time are taken from the event's name. Both one-decimal roundings are delicate:
    // 3.45 is stored slightly above its decimal value and gives 3.5, while 2.25 is an exact tie
    // and goes to the even digit, 2.2.
    const std::string exported =
        "<b>Date:</b> 2024-05-20 - 18:10:00 UTC<br><b>Data source:</b><br>Rete accelerometrica<br>nazionale "
        "(RAN)"
        "<br><b>Duration Magnitude:</b> 3.5<br><b>Epicentral distance:</b> 3.14 km<br><b>Depth:</b> 2.2 km"
        "<br><b>Soil type (EC8):</b> -";
    EXPECT_EQ(outputs[7], exported);
    EXPECT_EQ(outputs[4]["layout"]["meta"]["export_info"], exported);

    Event other = event;
    // A name that cannot be read as a date is printed as it stands.
    other.name = "not an identifier";
    other.source = data_service::INGV_SOURCE;
    EXPECT_TRUE(
        app::export_text(other, other.stations[0])
            .starts_with("<b>Date:</b> not an identifier<br><b>Data source:</b><br>Istituto nazionale di "
                         "geofisica<br>vulcanologia (INGV)<br><b>"));
}

TEST(DashboardFigures, MapSpectraAndHusidSettings) {
    const Event event = sample_event();
    const auto outputs = app::dashboard_outputs(&event, 1, STAR);

    const Json& map = outputs[0];
    ASSERT_EQ(map["data"].size(), 3u);
    EXPECT_EQ(map["data"][0]["name"], "Stations");
    EXPECT_EQ(map["data"][0]["text"], Json::array({"ALPH", "BETA"}));
    EXPECT_EQ(map["data"][0]["textposition"], "top right");
    EXPECT_EQ(map["data"][1]["name"], "Active station");
    EXPECT_EQ(map["data"][1]["marker"]["size"], 17);
    EXPECT_EQ(map["data"][2]["name"], "Epicentre");
    EXPECT_EQ(map["data"][2]["hovertemplate"], "Epicentre<br>Lat: 40.8000<br>Lon: 14.1000<extra></extra>");
    const Json& layer = map["layout"]["map"]["layers"][0];
    EXPECT_EQ(layer["source"], STAR);
    const auto corners = layer["coordinates"].get<std::vector<std::vector<double>>>();
    // The corners run clockwise from the north-west, each as longitude then latitude. The
    // half-width in degrees is larger because a degree of longitude is shorter here: 0.012 *
    // cos(40.8°) is about 0.009, so the star is nearly square on the ground.
    const std::vector<std::vector<double>> expected_corners{{14.1 - 0.012, 40.8 + 0.009},
                                                            {14.1 + 0.012, 40.8 + 0.009},
                                                            {14.1 + 0.012, 40.8 - 0.009},
                                                            {14.1 - 0.012, 40.8 - 0.009}};
    EXPECT_EQ(corners, expected_corners);
    EXPECT_EQ(map["layout"]["margin"], Json({{"l", 0}, {"r", 0}, {"t", 34}, {"b", 0}}));
    EXPECT_EQ(map["layout"]["annotations"][0]["xanchor"], "right");
    EXPECT_NE(map["layout"]["annotations"][0]["text"].get<std::string>().find("\u2605</span> Epicentre"),
              std::string::npos);

    const Json& spectra = outputs[4];
    ASSERT_EQ(spectra["data"].size(), 3u);
    EXPECT_EQ(spectra["data"][2]["name"], "BETA - UD");
    EXPECT_EQ(spectra["data"][0]["hovertemplate"],
              "T: %{x} s<br>Sa: %{y:.6g} g<extra>%{fullData.name}</extra>");
    EXPECT_EQ(spectra["layout"]["yaxis"]["exponentformat"], "power");
    EXPECT_EQ(spectra["layout"]["yaxis"]["showexponent"], "last");
    // The spectra hold values up to 3 s, but the axis stops at 2.
    EXPECT_EQ(numbers(spectra["layout"]["xaxis"]["range"]), (std::vector<double>{0, 2}));
    EXPECT_EQ(spectra["layout"]["legend"]["yanchor"], "top");

    const Json& husid = outputs[5]["layout"];
    // A filled chart breaks this title over two lines, while the blank one keeps it on a single
    // line.
    EXPECT_EQ(husid["title"]["text"], "Husid plot and<br>Significant Duration");
    EXPECT_EQ(husid["title"]["x"], 0.02);
    EXPECT_EQ(husid["legend"]["yanchor"], "bottom");
    EXPECT_EQ(husid["legend"]["y"], 0.08);
    EXPECT_EQ(numbers(husid["yaxis"]["range"]), (std::vector<double>{0, 1}));

    const Json& record = outputs[1]["layout"];
    EXPECT_EQ(record["margin"], Json({{"l", 52}, {"r", 10}, {"t", 34}, {"b", 34}}));
    EXPECT_EQ(record["title"]["font"]["size"], 13);
    EXPECT_EQ(record["title"]["font"]["color"], "#172033");
    EXPECT_EQ(record["yaxis"]["ticktext"].size(), 3u);
}

TEST(DashboardFigures, RecordTicksMarkTheNegativeAndPositivePeak) {
    struct Case {
        double peak;
        std::vector<std::string> labels;  // empty: the library's own ticks, at most three
    };
    // Labels are rounded to two significant digits, so 0.0123456 reads 0.012 and 2.75 reads 2.8,
    // and they use the true minus sign, not a hyphen. The tick positions keep the exact peak. A
    // peak of zero would put all three ticks on one spot and NaN has no position, so these two get
    // no ticks of their own.
    const std::vector<Case> cases = {
        {0.35, {"\u22120.35", "0", "0.35"}},
        {0.0123456, {"\u22120.012", "0", "0.012"}},
        {1.0, {"\u22121", "0", "1"}},
        {2.75, {"\u22122.8", "0", "2.8"}},
        {0.0, {}},
        {std::numeric_limits<double>::quiet_NaN(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peak);
        const Json axis = app::record_y_axis(c.peak);
        if (c.labels.empty()) {
            EXPECT_EQ(axis["nticks"], 3);
            EXPECT_FALSE(axis.contains("tickvals"));
            continue;
        }
        EXPECT_EQ(axis["tickmode"], "array");
        EXPECT_EQ(numbers(axis["tickvals"]), (std::vector<double>{-c.peak, 0, c.peak}));
        EXPECT_EQ(axis["ticktext"].get<std::vector<std::string>>(), c.labels);
        EXPECT_EQ(numbers(axis["range"]), (std::vector<double>{-c.peak, c.peak}));
    }
}

TEST(DashboardFigures, UnsortedSpectrumIsDrawnInPeriodOrder) {
    Event event = sample_event();
    // Only the periods are shuffled, so each value now belongs to the period at its own position.
    // For example, 0.01 s stands second and takes the second value, 2 * 0.02. Sorting must move
    // both together; sorting the periods alone would leave the y values in their old order.
    event.periods[0] = {1.0, 0.01, 3.0, 0.1, 0.5};
    const auto outputs = app::dashboard_outputs(&event, 0, STAR);
    EXPECT_EQ(numbers(outputs[4]["data"][0]["x"]), (std::vector<double>{0.01, 0.1, 0.5, 1.0, 3.0}));
    EXPECT_EQ(numbers(outputs[4]["data"][0]["y"]),
              (std::vector<double>{0.02 * 2, 0.02, 0.02 * 0.2, 0.02, 0.02 * 1.5}));
}

TEST(DashboardBinding, LooksTheEventUpInMemory) {
    app::reset_memory_caches();
    app::remember_event(std::make_shared<Event>(sample_event()));
    // The index may arrive as text; "1" picks the second station, BETA. A null index, an event
    // that is not in memory and a null event each give blank charts.
    const auto outputs = app::update_dashboard(Json("2024-05-20_18-10-00_UTC"), Json("1"), STAR);
    EXPECT_EQ(outputs[1]["data"][0]["name"], "BETA - EW");
    EXPECT_TRUE(
        app::update_dashboard(Json("2024-05-20_18-10-00_UTC"), Json(nullptr), STAR)[1]["data"].empty());
    EXPECT_TRUE(app::update_dashboard(Json("2023-01-01_00-00-00_UTC"), Json(0), STAR)[1]["data"].empty());
    EXPECT_TRUE(app::update_dashboard(Json(nullptr), Json(0), STAR)[1]["data"].empty());
    app::reset_memory_caches();
}

TEST(StationIndexValue, NumbersAndTheirTexts) {
    EXPECT_EQ(app::station_index_value(Json(3)), 3);
    EXPECT_EQ(app::station_index_value(Json(2.0)), 2);
    EXPECT_EQ(app::station_index_value(Json("4")), 4);
    // A negative number passes through unchanged, since the clamping to a valid station happens
    // later, in dashboard_outputs.
    EXPECT_EQ(app::station_index_value(Json(-1)), -1);
    // A fraction is refused and not cut to 1, although 2.0 is accepted because it is a whole
    // number.
    for (const Json& empty : {Json(nullptr), Json(""), Json("x1"), Json(1.5), Json::array()}) {
        EXPECT_FALSE(app::station_index_value(empty)) << empty.dump();
    }
}

// Decodes a PNG into 8-bit RGBA with libspng.
imaging::RgbaImage decode_png(const std::string& png) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(0), &spng_ctx_free);
    // The context reads from the caller's bytes without copying them, so png has to stay alive
    // until decoding is done.
    spng_set_png_buffer(context.get(), png.data(), png.size());
    spng_ihdr header{};
    // A failed ASSERT returns without a value, which a function returning an image cannot do, so
    // the checks here are EXPECT and decoding carries on after a failure.
    EXPECT_EQ(spng_get_ihdr(context.get(), &header), 0);
    std::size_t size = 0;
    // The size must be asked for in the same format that is decoded below, or the pixel buffer
    // would not fit.
    spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &size);
    imaging::RgbaImage image{static_cast<int>(header.width), static_cast<int>(header.height),
                             std::vector<std::uint8_t>(size)};
    EXPECT_EQ(spng_decode_image(context.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, 0), 0);
    return image;
}

TEST(EpicentreStar, RedFilledOutlinedAntiAliasedStar) {
    const imaging::RgbaImage star = app::draw_epicentre_star();
    const auto pixel = [&](int x, int y) {
        // Pixels lie row by row, four bytes each, in a picture 128 wide: pixel (64, 11) starts at
        // byte (11 * 128 + 64) * 4 = 5888.
        const auto* p = &star.pixels[(static_cast<std::size_t>(y) * 128 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(64, 64), (std::vector<int>{0xdc, 0x26, 0x26, 255}));  // fill
    EXPECT_EQ(pixel(64, 11), (std::vector<int>{0x99, 0x1b, 0x1b, 255}));  // outline at the upper tip
    EXPECT_EQ(pixel(3, 3)[3], 0);                                         // transparent corner
    EXPECT_EQ(pixel(64, 120)[3], 0);                                      // between the two lower tips
    int partial = 0;
    // Starting at 3 and stepping by 4 visits the alpha bytes alone. A star drawn with hard edges
    // would have only 0 and 255 there and count none.
    for (std::size_t i = 3; i < star.pixels.size(); i += 4)
        partial += star.pixels[i] > 0 && star.pixels[i] < 255;
    EXPECT_GT(partial, 100);  // soft edges

    const std::string uri = app::epicentre_star_data_uri();
    const std::string prefix = "data:image/png;base64,";
    ASSERT_EQ(uri.substr(0, prefix.size()), prefix);
    // Eight base64 characters hold six bytes, so this compares the first six of the signature's
    // eight.
    EXPECT_EQ(uri.substr(prefix.size(), 8), "iVBORw0K");  // the PNG signature
    // PNG is lossless, so the pixels must come back byte for byte, including the colour values
    // stored under partly transparent edges.
    const imaging::RgbaImage decoded = decode_png(imaging::encode_png(star));
    EXPECT_EQ(decoded.width, 128);
    EXPECT_EQ(decoded.pixels, star.pixels);
}

}  // namespace
