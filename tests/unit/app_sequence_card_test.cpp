// The sequence view: the workbook's event rows, the events it shows, its three charts and its filter.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "app/sequence/sequence_card.h"
#include "app/sequence/sequence_figures.h"
#include "data_service/catalogue_event_rows.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using app::SequenceCardInput;
using app::SequenceFilter;
using data_service::CatalogueEventRow;
using nlohmann::json;
using test_support::TempDir;

using Value = std::variant<std::monostate, std::string, double>;
struct SheetContent {
    std::string name;
    std::vector<std::vector<Value>> rows;
};

void write_workbook(const fs::path& path, const std::vector<SheetContent>& sheets) {
    lxw_workbook* workbook = workbook_new(path.string().c_str());
    ASSERT_NE(workbook, nullptr);
    for (const auto& content : sheets) {
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, content.name.c_str());
        for (std::size_t r = 0; r < content.rows.size(); ++r) {
            for (std::size_t c = 0; c < content.rows[r].size(); ++c) {
                const auto row = static_cast<lxw_row_t>(r);
                const auto column = static_cast<lxw_col_t>(c);
                if (const auto* text = std::get_if<std::string>(&content.rows[r][c]))
                    worksheet_write_string(sheet, row, column, text->c_str(), nullptr);
                else if (const auto* number = std::get_if<double>(&content.rows[r][c]))
                    worksheet_write_number(sheet, row, column, *number, nullptr);
            }
        }
    }
    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);
}

const std::vector<Value> LABELS = {"Station",   "Duration Magnitude", " Depth (km) ",
                                   "Lat. Epi.", "Long. Epi.",         "Date"};

// An event sheet: the label row and two station rows repeating the event's values.
SheetContent event_sheet(const std::string& name, Value magnitude, Value depth, Value lat, Value lon) {
    std::vector<Value> first = {"AAA", magnitude, depth, lat, lon, "2024-01-01"};
    std::vector<Value> second = {"BBB", 9.9, 99.0, 0.0, 0.0, "2024-01-01"};
    return {name, {LABELS, first, second}};
}

constexpr const char* OLD = "2024-01-10_03-00-00_UTC";
constexpr const char* MID = "2024-03-05_12-30-00_UTC";
constexpr const char* BAD = "2024-04-01_00-00-00_UTC";  // its epicentre is not a number
constexpr const char* NEW = "2024-06-20_23-59-59_UTC";
constexpr const char* PENDING = "2024-07-01_10-00-00_UTC";  // listed, no sheet yet

std::vector<SheetContent> small_catalogue() {
    return {{"readme", {{"one sheet per event"}}},
            event_sheet(NEW, 3.4, 1.5, 40.83, 14.14),
            event_sheet(OLD, 1.2, 2.5, 40.80, 14.10),
            event_sheet(MID, std::string(" 2.6 "), 3.0, 40.82, 14.12),
            event_sheet(BAD, 2.0, 0.8, std::string("n/a"), 14.11),
            {"notes", {{"ignored"}}}};
}

TEST(CatalogueEventRows, RowTwoOfEveryEventSheetInSheetOrderWithUnreadableValuesLeftOut) {
    TempDir folder;
    const auto path = folder / "catalogue.xlsx";
    write_workbook(path, small_catalogue());
    const auto rows = data_service::read_catalogue_event_rows(path);
    ASSERT_EQ(rows.size(), 4u);
    const struct {
        std::string name;
        std::optional<double> magnitude, depth, lat, lon;
    } expected[] = {{NEW, 3.4, 1.5, 40.83, 14.14},
                    {OLD, 1.2, 2.5, 40.80, 14.10},
                    {MID, 2.6, 3.0, 40.82, 14.12},
                    {BAD, 2.0, 0.8, std::nullopt, 14.11}};
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(expected[k].name);
        EXPECT_EQ(rows[k].name, expected[k].name);
        EXPECT_EQ(rows[k].magnitude, expected[k].magnitude);
        EXPECT_EQ(rows[k].depth_km, expected[k].depth);
        EXPECT_EQ(rows[k].latitude, expected[k].lat);
        EXPECT_EQ(rows[k].longitude, expected[k].lon);
    }
    EXPECT_TRUE(data_service::read_catalogue_event_rows(folder / "missing.xlsx").empty());
}

TEST(CatalogueEventRows, TheMemoReadsEachVersionOnceAndFollowsAReplacedWorkbook) {
    TempDir folder;
    const auto path = folder / "catalogue.xlsx";
    data_service::CatalogueEventRowsMemo memo(path);
    EXPECT_TRUE(memo.rows().rows->empty());

    write_workbook(path, small_catalogue());
    const auto first = memo.rows();
    EXPECT_EQ(first.rows->size(), 4u);
    EXPECT_EQ(memo.rows().rows.get(), first.rows.get()) << "the same version is not read again";

    const auto staged = folder / "staged.xlsx";
    write_workbook(staged, {event_sheet(OLD, 1.0, 1.0, 40.0, 14.0)});
    fs::rename(staged, path);
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    EXPECT_EQ(memo.rows().rows->size(), 1u);

    test_support::write_text_file(path, "not a workbook");
    EXPECT_THROW(memo.rows(), std::exception);
}

SequenceCardInput card_input(const fs::path& workbook) {
    SequenceCardInput input;
    input.source.listed_events = {PENDING, NEW, BAD, MID, OLD};
    input.source.catalogue = data_service::read_catalogue_event_rows(workbook);
    input.source.cached_events = {MID, PENDING};
    input.source.online = true;
    input.current_event = NEW;
    input.magnitudes = {{NEW, 3.4}, {OLD, 1.2}, {MID, 2.6}, {BAD, 2.0}};
    return input;
}

std::vector<std::string> names(const json& trace) {
    std::vector<std::string> out;
    for (const auto& name : trace.value("customdata", json::array())) out.push_back(name.get<std::string>());
    return out;
}

TEST(SequenceCard, FiguresMarkEveryEventBySizeColourOutlineAndHighlight) {
    TempDir folder;
    write_workbook(folder / "catalogue.xlsx", small_catalogue());
    const auto outputs = app::sequence_card_outputs(card_input(folder / "catalogue.xlsx"));
    ASSERT_EQ(outputs.size(), 6u);

    // The map: one marker per event with an epicentre, oldest first, sized by magnitude and coloured by
    // origin time; the cached outlines and the current event's halo under them.
    const json& map = outputs[0].value();
    ASSERT_EQ(map["data"].size(), 3u);
    const json& halo = map["data"][0];
    const json& rings = map["data"][1];
    const json& markers = map["data"][2];
    EXPECT_EQ(names(markers), (std::vector<std::string>{OLD, MID, NEW}));
    const auto sizes = markers["marker"]["size"].get<std::vector<double>>();
    EXPECT_EQ(sizes, (std::vector<double>{app::magnitude_marker_size(1.2), app::magnitude_marker_size(2.6),
                                          app::magnitude_marker_size(3.4)}));
    EXPECT_LT(sizes[0], sizes[1]);
    EXPECT_LT(sizes[1], sizes[2]);
    const auto days = markers["marker"]["color"].get<std::vector<double>>();
    EXPECT_DOUBLE_EQ(days[0], 19732.125);  // 2024-01-10 03:00 UTC
    EXPECT_LT(days[1], days[2]);
    EXPECT_EQ(markers["marker"]["cmin"], days[0]);
    EXPECT_EQ(markers["marker"]["colorbar"]["ticktext"].front(), "2024-01-10");
    EXPECT_EQ(markers["marker"]["colorbar"]["ticktext"].back(), "2024-07-01") << "the window's last event";
    EXPECT_EQ(rings["lat"], json::array({40.82})) << "only the cached event with an epicentre";
    EXPECT_EQ(halo["lat"], json::array({40.83}));
    EXPECT_EQ(halo["marker"]["color"], app::CURRENT_EVENT_COLOUR);
    EXPECT_EQ(map["layout"]["map"]["style"]["layers"].size(), 1u);
    EXPECT_NE(markers["hovertext"][1].get<std::string>().find("Magnitude: 2.6<br>Depth: 3.0 km<br>cached"),
              std::string::npos);

    // Magnitude against time: the events with a magnitude, the listed event without a sheet along the
    // bottom, and the cumulative number of every shown event.
    const json& magnitude = outputs[1].value();
    const json& cumulative = magnitude["data"][0];
    EXPECT_EQ(cumulative["yaxis"], "y2");
    EXPECT_EQ(cumulative["y"], json::array({1, 2, 3, 4, 5}));
    EXPECT_EQ(names(magnitude["data"][2]), (std::vector<std::string>{OLD, MID, BAD, NEW}));
    EXPECT_EQ(magnitude["data"][2]["marker"]["line"]["width"][1], 2.0) << "the cached event is outlined";
    EXPECT_EQ(magnitude["data"][2]["marker"]["line"]["width"][0], 0.5);
    const json& pending = magnitude["data"][3];
    EXPECT_EQ(names(pending), std::vector<std::string>{PENDING});
    EXPECT_NE(pending["hovertext"][0].get<std::string>().find(app::NOT_IN_CATALOGUE), std::string::npos);
    EXPECT_EQ(magnitude["data"][1]["x"], json::array({"2024-06-20 23:59:59"})) << "the current event's ring";

    // Depth against time, growing downwards.
    const json& depth = outputs[2].value();
    EXPECT_EQ(depth["layout"]["yaxis"]["autorange"], "reversed");
    EXPECT_EQ(depth["data"][1]["y"], json::array({2.5, 3.0, 0.8, 1.5}));

    EXPECT_EQ(outputs[3].value(), "5 events · 1 not in the catalogue yet");
    EXPECT_EQ(outputs[4].value(), "");
    EXPECT_TRUE(outputs[5].is_no_update()) << "the event list changes only with the filter";
}

TEST(SequenceCard, TheFilterNarrowsTheChartsAndTheEventListTogether) {
    TempDir folder;
    write_workbook(folder / "catalogue.xlsx", small_catalogue());
    const struct {
        const char* what;
        json filter;
        std::vector<std::string> charted;  // on the magnitude chart, with a magnitude
        std::vector<std::string> listed;   // the event list's values, in its order
        const char* count;
    } cases[] = {
        {"nothing",
         json::object(),
         {OLD, MID, BAD, NEW},
         {PENDING, NEW, BAD, MID, OLD},
         "5 events · 1 not in the catalogue yet"},
        {"since, both ends included",
         {{"since", "2024-03-05"}},
         {MID, BAD, NEW},
         {PENDING, NEW, BAD, MID},
         "4 of 5 events · 1 not in the catalogue yet"},
        {"until", {{"until", "2024-03-05"}}, {OLD, MID}, {NEW, MID, OLD}, "2 of 5 events"},
        {"window",
         {{"since", "2024-02-01"}, {"until", "2024-04-30"}},
         {MID, BAD},
         {NEW, BAD, MID},
         "2 of 5 events"},
        {"minimum magnitude leaves out events without one",
         {{"min_magnitude", 2.6}},
         {MID, NEW},
         {NEW, MID},
         "2 of 5 events"},
        {"all three",
         {{"since", "2024-01-01"}, {"until", "2024-05-01"}, {"min_magnitude", 2.0}},
         {MID, BAD},
         {NEW, BAD, MID},
         "2 of 5 events"},
        {"an empty window", {{"since", "2025-01-01"}}, {}, {NEW}, "0 of 5 events"},
        {"what the page cannot mean is ignored",
         {{"since", "2024-02-30"}, {"min_magnitude", "3"}},
         {OLD, MID, BAD, NEW},
         {PENDING, NEW, BAD, MID, OLD},
         "5 events · 1 not in the catalogue yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SequenceCardInput input = card_input(folder / "catalogue.xlsx");
        input.filter = app::sequence_filter_from_json(c.filter);
        input.filter_changed = true;
        const auto outputs = app::sequence_card_outputs(input);
        EXPECT_EQ(names(outputs[1].value()["data"][2]), c.charted);
        std::vector<std::string> listed;
        for (const auto& option : outputs[5].value()) listed.push_back(option["value"].get<std::string>());
        EXPECT_EQ(listed, c.listed) << "the active event " << NEW << " stays listed";
        EXPECT_EQ(outputs[3].value(), c.count);
    }
    SequenceCardInput input = card_input(folder / "catalogue.xlsx");
    input.filter_changed = true;
    EXPECT_EQ(app::sequence_card_outputs(input)[5].value()[1]["label"], std::string(NEW) + " -M3.4");
}

TEST(SequenceCard, OfflineShowsTheCachedEventsOfTheCachedWorkbookAndSaysSo) {
    TempDir folder;
    write_workbook(folder / "catalogue.xlsx", small_catalogue());
    SequenceCardInput input = card_input(folder / "catalogue.xlsx");
    input.source.online = false;
    input.source.listed_events = {MID, OLD};  // offline the event list is the cached events
    input.source.cached_events = {MID, OLD};
    input.current_event.clear();
    const auto outputs = app::sequence_card_outputs(input);
    EXPECT_EQ(names(outputs[0].value()["data"][2]), (std::vector<std::string>{OLD, MID}));
    EXPECT_TRUE(outputs[0].value()["data"][0]["lat"].empty()) << "no current event, no halo";
    EXPECT_EQ(outputs[3].value(), "2 events");
    EXPECT_EQ(outputs[4].value(), app::SEQUENCE_OFFLINE_NOTE);

    input.catalogue_problem = "the file is damaged";
    input.source.catalogue.clear();
    const auto unreadable = app::sequence_card_outputs(input);
    EXPECT_EQ(names(unreadable[1].value()["data"][3]), (std::vector<std::string>{OLD, MID}));
    EXPECT_EQ(
        unreadable[4].value(),
        "The catalogue workbook cannot be read (the file is damaged): the events are shown by time only.");
}

TEST(SequenceCard, NoEventsGiveEmptyChartsOverTheArea) {
    const auto outputs = app::sequence_card_outputs({});
    EXPECT_TRUE(outputs[0].value()["data"][2]["lat"].empty());
    EXPECT_EQ(outputs[0].value()["layout"]["map"]["zoom"], 9.3);
    EXPECT_EQ(outputs[3].value(), "0 events");
}

}  // namespace
