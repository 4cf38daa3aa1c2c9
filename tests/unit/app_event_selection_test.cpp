#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "app/selection/load_progress.h"
#include "app/selection/select_event.h"

namespace {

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
        {"2024-05-20_18-10-00_UTC/../..", "Unable to load 2024-05-20_18-10-00_UTC/../..: Invalid event identifier."},
        {std::string(5'000'000, 'x'), "Unable to load " + std::string(40, 'x') + "\u2026: Invalid event identifier."},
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

}  // namespace
