#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "app/site_response/site_response_card.h"
#include "data_service/disk_cache.h"
#include "support/temp_dir.h"

namespace app {
namespace {

using test_support::TempDir;

// An event in memory with one station of noise records sampled at 100 Hz.
data_service::Event event_with_station(const std::string& code) {
    data_service::Event event;
    event.name = "2025-02-03_04-05-06_UTC";
    data_service::Station station;
    station.name = code;
    station.dt_s = 0.01;
    event.stations.push_back(station);
    std::mt19937_64 random(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    data_service::ComponentRows rows;
    for (auto& row : rows) {
        row.resize(4096);
        for (double& v : row) v = noise(random);
    }
    event.records.push_back(rows);
    return event;
}

analysis::StationHvRecord flat_record(int day, double ratio) {
    const std::string id = "2025-01-0" + std::to_string(day) + "_00-00-00_UTC";
    ground_motion::SmoothedComponents c;
    c.frequencies_hz = ground_motion::hv_grid_hz();
    c.ew.assign(c.frequencies_hz.size(), ratio);
    c.ns = c.ew;
    c.ud.assign(c.frequencies_hz.size(), 1.0);
    return {id, analysis::origin_time_of(id), c};
}

TEST(SiteResponseCard, WithoutAStationTheHintAndNoSummary) {
    const TempDir cache;
    const data_service::Event event = event_with_station("CSTR");
    for (const auto& [pointer, index] : {std::pair<const data_service::Event*, nlohmann::json>{nullptr, 0},
                                         {&event, nullptr},
                                         {&event, "x"}}) {
        const auto outputs = site_response_outputs(cache.path(), pointer, index);
        ASSERT_EQ(outputs.size(), 2u);
        EXPECT_EQ(outputs[0].value(), blank_site_response_figure());
        EXPECT_EQ(outputs[1].value(), "");
    }
}

// An empty cache: the station's curve of the event in memory, drawn, counted nowhere, and the note.
TEST(SiteResponseCard, EventNotInTheCacheIsDrawnButNotCounted) {
    const TempDir cache;
    const data_service::Event event = event_with_station("MY STA");
    const auto outputs = site_response_outputs(cache.path(), &event, 0);
    EXPECT_EQ(outputs[1].value(), "at least 3 events are needed for a site estimate");
    const nlohmann::json& figure = outputs[0].value();
    ASSERT_EQ(figure["data"].size(), 1u);
    EXPECT_EQ(figure["data"][0]["name"], event.name + " (this event, not counted)");
    EXPECT_EQ(figure["layout"]["title"]["text"], "Site response (H/V) - MY STA - 0 events");
    EXPECT_EQ(figure["layout"]["meta"]["csv_url"], "/export-site-response-csv?station=MY%20STA");
}

// A cache whose catalogue workbook is damaged: the card says why instead of failing the call, and the
// chart of the station before does not stay.
TEST(SiteResponseCard, UnreadableCacheIsSaidInTheSummary) {
    const TempDir cache;
    test_support::write_text_file(data_service::cached_workbook_path(cache.path()), "not a workbook");
    test_support::write_text_file(cache / "events" / "2025-01-01_00-00-00_UTC" / "Stations" / "CSTR.txt",
                                  "1 2 3\n");
    const data_service::Event event = event_with_station("CSTR");
    const auto outputs = site_response_outputs(cache.path(), &event, 0);
    EXPECT_EQ(outputs[0].value(), blank_site_response_figure());
    EXPECT_TRUE(outputs[1].value().get<std::string>().starts_with("The site response cannot be computed: "))
        << outputs[1].value();
}

TEST(SiteResponseCard, FigureAndCsvOfAStationWithAnEstimate) {
    const std::vector<analysis::StationHvRecord> records{flat_record(1, 2.0), flat_record(2, 4.0),
                                                         flat_record(3, 8.0)};
    const analysis::SiteResponse response = analysis::site_response("A,B", records, records[1]);
    const nlohmann::json figure = site_response_figure(response);
    std::vector<std::string> names;
    for (const auto& trace : figure["data"]) names.push_back(trace["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"f0 ± σ", "f0 = 0.20 Hz", "Other events", records[2].event_id,
                                               "mean − σ", "Mean ± 1σ", "Mean H/V",
                                               records[1].event_id + " (this event)"}));
    EXPECT_EQ(figure["data"][2]["hovertemplate"],
              records[0].event_id + "<br>f: %{x:.3g} Hz<br>H/V: %{y:.3g}<extra></extra>");
    EXPECT_EQ(figure["data"][6]["y"][0], 4.0);

    const CsvFile csv = site_response_csv(response);
    EXPECT_EQ(csv.file_name, "A_B_site_response_hv.csv");
    const std::string header = csv.text.substr(0, csv.text.find('\n'));
    EXPECT_EQ(header, "f (Hz),mean H/V,mean H/V -1 sigma,mean H/V +1 sigma,H/V " + records[0].event_id +
                          ",H/V " + records[1].event_id + ",H/V " + records[2].event_id);
    EXPECT_EQ(std::count(csv.text.begin(), csv.text.end(), '\n'), 101);
    // The first row: the lowest frequency, the geometric mean 4 in its band 2 to 8, each event's ratio.
    std::istringstream rows(csv.text);
    std::string row;
    std::getline(rows, row);
    std::getline(rows, row);
    std::vector<double> cells;
    std::istringstream line(row);
    for (std::string cell; std::getline(line, cell, ',');) cells.push_back(std::stod(cell));
    const std::vector<double> expected{ground_motion::HV_LOWEST_HZ, 4, 2, 8, 2, 4, 8};
    ASSERT_EQ(cells.size(), expected.size());
    for (std::size_t k = 0; k < cells.size(); ++k)
        EXPECT_NEAR(cells[k], expected[k], 1e-12 * expected[k]) << k;
}

}  // namespace
}  // namespace app
