#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/selection/event_cache.h"
#include "app/selection/event_selection.h"
#include "app/selection/load_progress.h"
#include "app/selection/select_event.h"
#include "data_service/database_urls.h"
#include "data_service/disk_cache.h"
#include "data_service/download_record.h"
#include "support/child_process.h"
#include "support/fixture_database.h"
#include "support/refusing_port.h"
#include "support/temp_dir.h"
#include "web_serving.h"

namespace {

namespace fs = std::filesystem;

data_service::Event summary_event() {
    data_service::Event event;
    event.name = "2024-05-20_18-10-00_UTC";
    event.source = data_service::INGV_SOURCE;
    event.magnitude = 2.25;
    event.depth_km = 1.96;
    event.latitude = 40.82344;
    event.longitude = 14.12;
    event.stations.resize(7);
    event.catalogue_event_count = 42;
    event.catalogue_max_magnitude = 4.449;
    event.catalogue_max_date = "2025-02-03";
    event.max_pga = {0.123456, "CSTR", "NS"};
    event.max_sa03 = {0.00004, "NAPA", "UD"};
    event.max_sa1 = {};  // the sheet holds no Sa(1 s) value
    return event;
}

TEST(SelectionTexts, CatalogueSummaryWithAndWithoutMaximum) {
    data_service::Event event = summary_event();
    EXPECT_EQ(app::catalogue_text(event, "2026-01-02"),
              "Number of events recorded and with data available as of 2026-01-02: 42\n\n"
              "Maximum magnitude: 4.4\nDate: 2025-02-03");
    event.catalogue_max_magnitude = -INFINITY;
    event.catalogue_max_date = "-";
    EXPECT_EQ(app::catalogue_text(event, "2026-01-02"),
              "Number of events recorded and with data available as of 2026-01-02: 42\n\n"
              "Maximum magnitude: \u2014\nDate: -");
    EXPECT_TRUE(std::regex_match(app::local_date_today(), std::regex(R"(\d{4}-\d{2}-\d{2})")));
}

TEST(SelectionTexts, EventDataInFourteenLines) {
    EXPECT_EQ(
        app::event_text(summary_event()),
        "Data source:\nIstituto nazionale di geofisica vulcanologia (INGV)\nMagnitude: 2.2\nDepth: 2.0 km\n"
        "Epicentre Lat/Lon:\n40.8234, 14.1200\nRecording stations: 7\n\n"
        "Max PGA: 0.1235 g\nCSTR - NS\nMax Sa(0.3 s): 0.0000 g\nNAPA - UD\nMax Sa(1 s): \u2014 g\n- - -");
}

TEST(SelectEvent, EmptyPickChangesNothingAndRecordsNothing) {
    for (const web::Json& pick : {web::Json(nullptr), web::Json("")}) {
        const auto outputs = app::select_event(pick, "/nonexistent-cache", {});
        ASSERT_EQ(outputs.size(), app::SELECTION_OUTPUTS.size());
        for (const auto& output : outputs) EXPECT_TRUE(output.is_no_update());
    }
    EXPECT_EQ(app::load_progress(""), (app::LoadProgress{0, "Preparing event", false}));
}

// Texts that are no event identifier, of any length, fail at once: nothing is recorded under them and
// the status quotes only their start.
TEST(SelectEvent, NonIdentifiersFailShortQuotedAndRecordNothing) {
    int records = 0;
    app::observe_load_progress([&](const std::string&, const app::LoadProgress&) { ++records; });
    struct Case {
        std::string pick;
        std::string status;
    };
    const std::string accents = std::string(39, 'a') + "\u00e8\u00e8";  // the cut falls inside a character
    const Case cases[] = {
        {"not-an-event", "Unable to load not-an-event: Invalid event identifier."},
        {"2024-05-20_18-10-00_UTC/../..",
         "Unable to load 2024-05-20_18-10-00_UTC/../..: Invalid event identifier."},
        {std::string(5'000'000, 'x'),
         "Unable to load " + std::string(40, 'x') + "\u2026: Invalid event identifier."},
        {accents, "Unable to load " + std::string(39, 'a') + "\u2026: Invalid event identifier."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pick.substr(0, 50));
        const auto outputs = app::select_event(web::Json(c.pick), "/nonexistent-cache", {});
        ASSERT_EQ(outputs.size(), 10u);
        EXPECT_EQ(outputs[7].value(), c.status);
        EXPECT_EQ(outputs[5].value(), "Unable to load catalogue data.");
        EXPECT_TRUE(outputs[0].value().is_null());
        EXPECT_EQ(app::load_progress(c.pick), (app::LoadProgress{0, "Preparing event", false}));
    }
    app::observe_load_progress({});
    EXPECT_EQ(records, 0);
}

// A disk cache holding one event: the catalogue workbook with the event's sheet, whose rows name
// `catalogued` stations, and a record and a spectrum for each of `cached`.
void write_cached_event(const fs::path& cache_root, const std::string& event,
                        const std::vector<std::string>& catalogued, const std::vector<std::string>& cached) {
    const data_service::EventPaths paths = data_service::cached_event_paths(event, cache_root);
    fs::create_directories(paths.workbook.parent_path());
    lxw_workbook* workbook = workbook_new(paths.workbook.string().c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, event.c_str());
    const auto& labels = test_support::EVENT_SHEET_LABELS;
    for (lxw_col_t col = 0; col < std::size(labels); ++col)
        worksheet_write_string(sheet, 0, col, labels[col], nullptr);
    for (lxw_row_t row = 1; row <= catalogued.size(); ++row) {
        worksheet_write_string(sheet, row, 0, catalogued[row - 1].c_str(), nullptr);
        for (lxw_col_t col = 1; col < std::size(labels); ++col)
            worksheet_write_number(sheet, row, col, 1.0, nullptr);
    }
    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);
    for (const std::string& code : cached) {
        test_support::write_text_file(paths.folder / "Stations" / (code + ".txt"),
                                      "0.1 0.2 0.3\n0.4 0.5 0.6\n");
        test_support::write_text_file(paths.folder / "Stations" / (code + "_SA.txt"), "0.1 1 2 3\n");
    }
}

// Offline, an event folder without the record of a finished download (one cached before the record
// existed, or copied from another machine): when it holds every station the catalogue lists it is
// the whole event, so it shows no note, gets its record and is kept in memory for the next pick; when
// it lacks one, it is the partial copy it always was, and the note says why the download failed.
TEST(SelectEvent, OfflineCopyWithoutTheRecordIsWholeWhenItLacksNoCataloguedStation) {
    const std::string event = "2024-05-20_18-10-00_UTC";
    const std::string offline = "cached event loaded (offline mode): " + event;
    const std::string database = test_support::refusing_database_url();
    data_service::set_base_url(database);
    // The note, then the download's error: the catalogue could not be fetched.
    const std::string cause = " \u00B7 cannot fetch '" + database + "1_Earthquakes/";
    const struct {
        const char* name;
        std::vector<std::string> cached;
        std::string status;
        bool whole;
        std::string status_again;  // a memory hit says what a download would
        std::string narrow;        // a record written two columns wide
    } cases[] = {
        {"every station",
         {"AAA", "BBB"},
         offline,
         true,
         "event loaded automatically from Velmora: " + event,
         ""},
        {"a station missing",
         {"AAA"},
         offline + " (download incomplete: 1 station cached)" + cause,
         false,
         offline + " (download incomplete: 1 station cached)" + cause,
         ""},
        {"a station's record damaged",
         {"AAA", "BBB"},
         offline + " (download incomplete: 1 station cached; damaged file: BBB.txt)" + cause,
         false,
         offline + " (download incomplete: 1 station cached; damaged file: BBB.txt)" + cause,
         "BBB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app::reset_memory_caches();
        const test_support::TempDir cache;
        write_cached_event(cache.path(), event, {"AAA", "BBB"}, c.cached);
        const fs::path folder = data_service::cached_event_paths(event, cache.path()).folder;
        if (!c.narrow.empty())
            test_support::write_text_file(folder / "Stations" / (c.narrow + ".txt"), "0.1 0.2\n");

        // Exact, or up to the HTTP client's own words (the port, the milliseconds it took) after the cause.
        const auto status_starts = [&cause](const web::Update& status, const std::string& expected) {
            const std::string text = status.value().get<std::string>();
            if (expected.ends_with(cause)) {
                EXPECT_TRUE(text.starts_with(expected)) << text;
            } else {
                EXPECT_EQ(text, expected);
            }
        };
        auto outputs = app::select_event(web::Json(event), cache.path(), {});
        ASSERT_EQ(outputs.size(), app::SELECTION_OUTPUTS.size());
        status_starts(outputs[7], c.status);
        EXPECT_EQ(outputs[1].value().size(), c.cached.size() - (c.narrow.empty() ? 0 : 1));
        EXPECT_EQ(data_service::download_finished(folder), c.whole);

        // A whole copy is picked again from memory; a partial one is read from the disk again.
        std::vector<std::string> stages;
        app::observe_load_progress(
            [&](const std::string&, const app::LoadProgress& record) { stages.push_back(record.stage); });
        outputs = app::select_event(web::Json(event), cache.path(), {});
        app::observe_load_progress({});
        status_starts(outputs[7], c.status_again);
        EXPECT_EQ(std::count(stages.begin(), stages.end(), "Loading event from memory"), c.whole ? 1 : 0);
    }
    app::reset_memory_caches();
}

// Stage texts name folders of the database; one whose name is not UTF-8 still reaches the page, its
// odd bytes replaced, instead of failing every progress answer of the event.
TEST(LoadProgressRoute, StageWithBytesThatAreNotUtf8IsSentWithReplacementCharacters) {
    web::HttpServer server;
    app::register_load_progress_route(server);
    const web_test::Serving serving(server);
    const std::string event = "2024-05-20_18-10-00_UTC";
    app::set_load_progress(event, 40, "Stations \xE8 fichier");

    const auto reply = serving.client().Get("/load-progress/" + event);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(web::Json::parse(reply->body),
              (web::Json{{"percent", 40}, {"stage", "Stations \uFFFD fichier"}, {"active", true}}));
}

}  // namespace
