#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "common/error.h"
#include "data_service/download_record.h"
#include "data_service/event_loader.h"
#include "support/image_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using data_service::Event;
using data_service::EventMaximum;
using data_service::load_event;
using data_service::StationMetric;
using test_support::write_text_file;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr const char* EVENT = "2024-05-20_01-02-03_UTC";
constexpr double G = 981.0;
const double MINUS_INFINITY = -std::numeric_limits<double>::infinity();

struct Blank {};
using Value = std::variant<Blank, double, std::string, lxw_datetime>;
using Row = std::vector<Value>;

struct SheetSpec {
    std::string name;
    std::vector<Row> rows;
};

// Writes a workbook with libxlsxwriter, so the reader meets a file it did not write itself.
void write_workbook(const fs::path& path, const std::vector<SheetSpec>& sheets) {
    lxw_workbook* workbook = workbook_new(path.string().c_str());
    ASSERT_NE(workbook, nullptr);
    lxw_format* date_format = workbook_add_format(workbook);
    format_set_num_format(date_format, "yyyy-mm-dd hh:mm");
    for (const auto& sheet_data : sheets) {
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, sheet_data.name.c_str());
        for (std::size_t r = 0; r < sheet_data.rows.size(); ++r) {
            for (std::size_t c = 0; c < sheet_data.rows[r].size(); ++c) {
                const auto row = static_cast<lxw_row_t>(r);
                const auto col = static_cast<lxw_col_t>(c);
                const Value& value = sheet_data.rows[r][c];
                if (const auto* number = std::get_if<double>(&value)) {
                    worksheet_write_number(sheet, row, col, *number, nullptr);
                } else if (const auto* text = std::get_if<std::string>(&value)) {
                    worksheet_write_string(sheet, row, col, text->c_str(), nullptr);
                } else if (const auto* date = std::get_if<lxw_datetime>(&value)) {
                    lxw_datetime copy = *date;
                    worksheet_write_datetime(sheet, row, col, &copy, date_format);
                }
            }
        }
    }
    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);
}

const std::vector<std::string> LABELS = {"Station",
                                         "Lat. Sta.",
                                         "Long. Sta.",
                                         "Epicentral Distance (km)",
                                         "Sampling interval (s)",
                                         "PGA EW (cm/s^2)",
                                         "PGA NS (cm/s^2)",
                                         "PGA UD (cm/s^2)",
                                         "Sa(0.3 s) EW (cm/s^2)",
                                         "Sa(0.3 s) NS (cm/s^2)",
                                         "Sa(0.3 s) UD (cm/s^2)",
                                         "Sa(1 s) EW (cm/s^2)",
                                         "Sa(1 s) NS (cm/s^2)",
                                         "Sa(1 s) UD (cm/s^2)",
                                         "Duration Magnitude",
                                         "Depth (km)",
                                         "Lat. Epi.",
                                         "Long. Epi.",
                                         "Date"};

Row header(const std::vector<std::string>& labels = LABELS) { return Row(labels.begin(), labels.end()); }

// One station row; `seed` makes every value of the row its own so a test can tell rows apart.
struct StationRow {
    Value code;
    double seed = 1.0;
    Value pga_ew = 10.0, pga_ns = 20.0, pga_ud = 5.0;
    double dt = 0.01;

    Row row() const {
        return {code,
                40.0 + seed,
                14.0 + seed,
                10.0 * seed,
                dt,
                pga_ew,
                pga_ns,
                pga_ud,
                30.0,
                31.0,
                32.0,
                3.0,
                2.0,
                1.0,
                3.0 + seed,
                5.0 + seed,
                40.5 + seed,
                14.5 + seed,
                std::string("2024-05-20")};
    }
};

SheetSpec event_sheet(const std::vector<StationRow>& stations, const std::string& name = EVENT) {
    SheetSpec sheet{name, {header()}};
    for (const auto& station : stations) sheet.rows.push_back(station.row());
    return sheet;
}

constexpr const char* RECORD = "# EW NS UD\n0.1 0.2 0.3\n0.4 0.5 0.6\n0.7 0.8 0.9\n";
constexpr const char* SPECTRUM = "0.1 1 2 3\n0.5 4 5 6\n";

class EventLoad : public testing::Test {
  protected:
    fs::path folder() const { return dir_ / "events" / EVENT; }
    fs::path workbook() const { return dir_ / "catalogue.xlsx"; }
    void station_file(const std::string& name, std::string_view content = RECORD) {
        write_text_file(folder() / "Stations" / name, content);
    }
    // A station with both files.
    void station(const std::string& code) {
        station_file(code + ".txt");
        station_file(code + "_SA.txt", SPECTRUM);
    }
    std::shared_ptr<const Event> load(const data_service::EventMagnitudes* magnitudes = nullptr) {
        return load_event(folder(), workbook(), magnitudes);
    }
    std::string load_error() {
        try {
            load();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }

    test_support::TempDir dir_;
};

TEST_F(EventLoad, KeepsStationsWithRecordSpectrumAndRowInNameOrder) {
    station("a");
    station("B");
    station_file("c.txt");
    station_file("e_SA.txt", SPECTRUM);
    station_file("d.txt", "1 2\n3 4\n");
    station_file("d_SA.txt", SPECTRUM);
    station("f");
    station_file("notes.pdf", "x");
    // Row a comes after row B, so the event's values must come from the row of the first loaded station.
    write_workbook(workbook(), {event_sheet({{std::string("B"), 2.0},
                                             {std::string("c"), 3.0},
                                             {std::string("d"), 4.0},
                                             {std::string("a"), 1.0, 10.0, 20.0, 5.0, 0.5}})});

    const auto event = load();
    ASSERT_EQ(event->stations.size(), 2u);
    EXPECT_EQ(event->name, EVENT);
    EXPECT_EQ(event->stations[0].name, "a");
    EXPECT_EQ(event->stations[1].name, "B");
    EXPECT_EQ(event->magnitude, 4.0);
    EXPECT_EQ(event->depth_km, 6.0);
    EXPECT_EQ(event->latitude, 41.5);
    EXPECT_EQ(event->longitude, 15.5);

    const auto& a = event->stations[0];
    EXPECT_EQ(a.latitude, 41.0);
    EXPECT_EQ(a.longitude, 15.0);
    EXPECT_EQ(a.distance_km, 10.0);
    EXPECT_EQ(a.dt_s, 0.5);
    EXPECT_EQ(a.pga, (StationMetric{20.0 / G, "NS"}));
    EXPECT_EQ(a.sa03, (StationMetric{32.0 / G, "UD"}));
    EXPECT_EQ(a.sa1, (StationMetric{3.0 / G, "EW"}));

    EXPECT_THAT(event->times[0], ElementsAre(0.0, 0.5, 1.0));
    EXPECT_THAT(event->records[0][0], ElementsAre(0.1, 0.4, 0.7));
    EXPECT_THAT(event->records[0][1], ElementsAre(0.2, 0.5, 0.8));
    EXPECT_THAT(event->records[0][2], ElementsAre(0.3, 0.6, 0.9));
    EXPECT_THAT(event->periods[0], ElementsAre(0.1, 0.5));
    EXPECT_THAT(event->spectra[0][0], ElementsAre(1.0, 4.0));
    EXPECT_THAT(event->spectra[0][2], ElementsAre(3.0, 6.0));
    EXPECT_THAT(event->times[1], ElementsAre(0.0, 0.01, 0.02));
    EXPECT_EQ(event->times.size(), 2u);
    EXPECT_EQ(event->spectra.size(), 2u);
    // Catalogued stations passed over; e has files but no row, so it is not the catalogue's.
    EXPECT_THAT(event->missing_stations, ElementsAre("c", "d"));
    EXPECT_THAT(event->damaged_files, ElementsAre(folder() / "Stations" / "d.txt"));
}

TEST_F(EventLoad, SampleTimesAreProductsAndOddTablesArePassedOver) {
    // Times are k * dt, never a running sum: after 100000 steps of 0.01 a sum is visibly off.
    std::string long_record;
    for (int k = 0; k < 100001; ++k) long_record += "0 0 0\n";
    station_file("long.txt", long_record);
    station_file("long_SA.txt", SPECTRUM);
    station_file("one.txt", "0.5 0.25 0.125");
    station_file("one_SA.txt", SPECTRUM);
    station_file("quiet.txt", "# only a comment\n");
    station_file("quiet_SA.txt", SPECTRUM);
    station_file("void.txt", "");
    station_file("void_SA.txt", SPECTRUM);
    station("wide");
    station_file("wide_SA.txt", "0.1 1 2\n");
    write_workbook(workbook(), {event_sheet({{std::string("long")},
                                             {std::string("one")},
                                             {std::string("quiet")},
                                             {std::string("void")},
                                             {std::string("wide")}})});

    const auto event = load();
    ASSERT_EQ(event->stations.size(), 2u);
    EXPECT_EQ(event->times[0].size(), 100001u);
    EXPECT_EQ(event->times[0][100000], 100000 * 0.01);
    EXPECT_EQ(event->stations[1].name, "one");
    EXPECT_THAT(event->times[1], ElementsAre(0.0));
    EXPECT_THAT(event->records[1][2], ElementsAre(0.125));
    EXPECT_THAT(event->missing_stations, ElementsAre("quiet", "void", "wide"));
    // A table that holds only a comment, or a row too few, is damaged; an empty file is merely absent.
    EXPECT_THAT(event->damaged_files,
                ElementsAre(folder() / "Stations" / "quiet.txt", folder() / "Stations" / "wide_SA.txt"));
}

// The record of a finished download as earlier versions wrote it: it lists no files.
constexpr const char* EARLIER_RECORD =
    "The download of this event finished; every listed file is in this folder.\n";

// A folder without the record of a finished download (written before the record existed, or copied
// from another machine) stands for the whole event when it holds every station of the event's
// catalogue rows, and then gets the record; a folder that lacks one stays a partial copy and gets none.
TEST_F(EventLoad, AFolderWithoutTheRecordIsWholeWhenItHoldsEveryCataloguedStation) {
    write_workbook(workbook(), {event_sheet({{std::string("a")}, {std::string("b")}, {std::string("c")}})});
    const struct {
        const char* name;
        std::vector<std::string> removed;
        std::vector<std::string> emptied;
        bool recorded;  // the folder holds the record before the load
        std::vector<std::string> missing;
        bool whole;
    } cases[] = {
        {"every station", {}, {}, false, {}, true},
        {"a station without files", {"c.txt", "c_SA.txt"}, {}, false, {"c"}, false},
        {"a spectrum missing", {"b_SA.txt"}, {}, false, {"b"}, false},
        {"an empty record", {}, {"b.txt"}, false, {"b"}, false},
        {"an empty spectrum", {}, {"a_SA.txt"}, false, {"a"}, false},
        {"a station missing from a recorded download", {"c.txt", "c_SA.txt"}, {}, true, {"c"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        for (const char* code : {"a", "b", "c"}) station(code);
        for (const auto& file : c.removed) fs::remove(folder() / "Stations" / file);
        for (const auto& file : c.emptied) station_file(file, "");
        if (c.recorded) write_text_file(folder() / data_service::DOWNLOAD_RECORD_FILE, EARLIER_RECORD);

        const auto event = load();
        EXPECT_EQ(event->missing_stations, c.missing);
        EXPECT_EQ(data_service::holds_whole_event(folder(), *event), c.whole);
        EXPECT_EQ(data_service::download_finished(folder()), c.whole);
    }
}

// A record that lists the files with their sizes vouches for them only while each is there with its size:
// a file emptied, cut at a line break (which still reads as a shorter table), grown or removed after the
// download makes the copy partial, and so does a record that is itself cut short. Files the record does not
// list take no part. A record of an earlier version, which lists nothing, is trusted as it always was.
TEST_F(EventLoad, ARecordWithSizesVouchesOnlyForTheFilesItListsAsTheyWere) {
    write_workbook(workbook(), {event_sheet({{std::string("a")}, {std::string("b")}})});
    const std::string record_text(RECORD);
    const std::string cut_record =
        record_text.substr(0, record_text.find('\n', record_text.find('\n') + 1) + 1);
    const auto stations = [this](const std::string& file) { return folder() / "Stations" / file; };
    const fs::path record_file = folder() / data_service::DOWNLOAD_RECORD_FILE;
    const struct {
        const char* name;
        std::function<void()> change;
        bool whole;
    } cases[] = {
        {"as downloaded", [] {}, true},
        {"a record file emptied", [&] { write_text_file(stations("b.txt"), ""); }, false},
        {"a record file cut at a line break", [&] { write_text_file(stations("a.txt"), cut_record); }, false},
        {"a spectrum file grown",
         [&] { write_text_file(stations("b_SA.txt"), std::string(SPECTRUM) + "1 2 3 4\n"); }, false},
        {"a spectrum file removed", [&] { fs::remove(stations("a_SA.txt")); }, false},
        {"a shaking map cut short", [&] { write_text_file(folder() / "Estimated_shaking" / "m.png", "pn"); },
         false},
        {"a file the record does not list", [&] { station("z"); }, true},
        {"the record cut at a line break",
         [&] {
             const std::string text = test_support::read_text_file(record_file);
             write_text_file(record_file, text.substr(0, text.rfind('\n', text.size() - 2) + 1));
         },
         false},
        {"the record emptied", [&] { write_text_file(record_file, ""); }, false},
        {"an earlier version's record, a file emptied",
         [&] {
             write_text_file(record_file, EARLIER_RECORD);
             write_text_file(stations("b.txt"), "");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        station("a");
        station("b");
        write_text_file(folder() / "Estimated_shaking" / "m.png", "png");
        // Without a record, a copy that holds every catalogued station gets one listing what it was read
        // from.
        ASSERT_TRUE(data_service::holds_whole_event(folder(), *load()));
        const auto size = [](const char* text) {
            return static_cast<std::uintmax_t>(std::string_view(text).size());
        };
        const data_service::DownloadRecord written = data_service::read_download_record(folder());
        ASSERT_EQ(written.kind, data_service::DownloadRecord::Kind::Listed);
        EXPECT_THAT(written.files,
                    ElementsAre(data_service::RecordedFile{"Estimated_shaking/m.png", 3},
                                data_service::RecordedFile{"Stations/a.txt", size(RECORD)},
                                data_service::RecordedFile{"Stations/a_SA.txt", size(SPECTRUM)},
                                data_service::RecordedFile{"Stations/b.txt", size(RECORD)},
                                data_service::RecordedFile{"Stations/b_SA.txt", size(SPECTRUM)}));

        c.change();
        EXPECT_EQ(data_service::holds_whole_event(folder(), *load()), c.whole);
    }
}

TEST_F(EventLoad, StationMetricTakesTheLaterComponentOnEqualValues) {
    const struct {
        const char* code;
        Value ew, ns, ud;
        StationMetric expected;
    } cases[] = {
        {"ns_wins", 12.0, 12.0, Blank{}, {12.0 / G, "NS"}},
        {"ud_wins", 7.0, 7.0, 7.0, {7.0 / G, "UD"}},
        {"none", Blank{}, Blank{}, Blank{}, {0.0, "-"}},
        {"largest", 3.0, std::string(" 9.5 "), 4.0, {9.5 / G, "NS"}},
        {"negative", -3.0, Blank{}, -4.0, {-3.0 / G, "EW"}},
    };
    std::vector<StationRow> rows;
    for (const auto& c : cases) {
        station(c.code);
        rows.push_back({std::string(c.code), 1.0, c.ew, c.ns, c.ud});
    }
    write_workbook(workbook(), {event_sheet(rows)});

    const auto event = load();
    ASSERT_EQ(event->stations.size(), std::size(cases));
    for (const auto& station : event->stations) {
        SCOPED_TRACE(station.name);
        const auto& c = *std::find_if(std::begin(cases), std::end(cases),
                                      [&](const auto& x) { return station.name == x.code; });
        EXPECT_EQ(station.pga, c.expected);
    }
}

TEST_F(EventLoad, EventMaximumGoesToTheUpperRowAndTheEarlierComponent) {
    station("A");
    station("X");
    station("Z");
    SheetSpec sheet = event_sheet({
        {std::string("Z"), 1.0, 50.0, 10.0, 50.0},
        {Blank{}, 1.0, 900.0, 900.0, 900.0},        // no code: takes no part
        {std::string("  "), 1.0, 900.0, 1.0, 1.0},  // only white space: no code either
        {std::string("X"), 1.0, 1.0, 1.0, 1.0},     // repeated below; keeps this place
        {std::string("A"), 1.0, 70.0, 1.0, 1.0},    // ties with X, which stands above
        {std::string("X"), 2.0, 70.0, 70.0, 1.0},   // X's values
    });
    write_workbook(workbook(), {sheet});

    const auto event = load();
    ASSERT_EQ(event->stations.size(), 3u);
    EXPECT_EQ(event->stations[1].name, "X");
    EXPECT_EQ(event->stations[1].latitude, 42.0);  // from the lower X row
    EXPECT_EQ(event->stations[1].pga, (StationMetric{70.0 / G, "NS"}));
    EXPECT_EQ(event->max_pga, (EventMaximum{70.0 / G, "X", "EW"}));
    EXPECT_EQ(event->max_sa03, (EventMaximum{32.0 / G, "Z", "UD"}));  // same in every row: upper row
    EXPECT_EQ(event->max_sa1, (EventMaximum{3.0 / G, "Z", "EW"}));

    // Z's EW and UD are equal: the earlier component keeps it; a row without files can win.
    sheet.rows.push_back(StationRow{std::string("ghost"), 1.0, 80.0, 1.0, 80.0}.row());
    write_workbook(workbook(), {sheet});
    EXPECT_EQ(load()->max_pga, (EventMaximum{80.0 / G, "ghost", "EW"}));

    sheet.rows.resize(2);
    sheet.rows[1] = StationRow{std::string("Z"), 1.0, 50.0, 10.0, 50.0}.row();
    write_workbook(workbook(), {sheet});
    EXPECT_EQ(load()->max_pga, (EventMaximum{50.0 / G, "Z", "EW"}));
}

TEST_F(EventLoad, SheetWithoutValuesGivesNoMaximum) {
    station("a");
    write_workbook(workbook(), {event_sheet({{std::string("a"), 1.0, Blank{}, Blank{}, Blank{}}})});
    const auto event = load();
    EXPECT_EQ(event->stations[0].pga, (StationMetric{0.0, "-"}));
    EXPECT_EQ(event->max_pga.value, MINUS_INFINITY);
    EXPECT_EQ(event->max_pga.station, "-");
    EXPECT_EQ(event->max_pga.component, "-");
}

SheetSpec summary_sheet(const std::string& name, Value magnitude, Value date, bool with_date_label = true) {
    std::vector<std::string> labels = {"Station", "Duration Magnitude"};
    if (with_date_label) labels.push_back("Date");
    return {name, {header(labels), {std::string("S"), magnitude, date}}};
}

TEST_F(EventLoad, CatalogueSummaryFromMagnitudesKeepsTheFirstOfEqualOnes) {
    station("a");
    write_workbook(workbook(), {event_sheet({{std::string("a")}})});
    const data_service::EventMagnitudes magnitudes = {
        {"2023-01-02_00-00-00_UTC", 4.0}, {"2023-03-04_00-00-00_UTC", 4.4}, {"2023-05-06_00-00-00_UTC", 4.4}};
    const auto event = load(&magnitudes);
    EXPECT_EQ(event->catalogue_event_count, 3);
    EXPECT_EQ(event->catalogue_max_magnitude, 4.4);
    EXPECT_EQ(event->catalogue_max_date, "2023-03-04");

    const data_service::EventMagnitudes none;
    const auto from_workbook = load(&none);  // an empty map reads the workbook
    EXPECT_EQ(from_workbook->catalogue_event_count, 0);
    EXPECT_EQ(from_workbook->catalogue_max_magnitude, 4.0);
    EXPECT_EQ(from_workbook->catalogue_max_date, "2024-05-20");
}

TEST_F(EventLoad, CatalogueSummaryFromTheWorkbook) {
    station("a");
    const struct {
        const char* name;
        std::vector<SheetSpec> extra;  // sheets before the event's own
        int count;
        double magnitude;
        const char* date;
    } cases[] = {
        {"readme is not counted",
         {{"README", {}},
          summary_sheet("2023-01-01_00-00-00_UTC", 4.0, Blank{}),
          summary_sheet("2023-02-01_00-00-00_UTC", 3.0, Blank{})},
         3,
         4.0,
         "2023-01-01"},
        {"earlier of equal magnitudes, date cell",
         {summary_sheet("2023-01-01_00-00-00_UTC", 4.5, lxw_datetime{2022, 12, 31, 23, 59, 59}),
          summary_sheet("2023-02-01_00-00-00_UTC", 4.5, lxw_datetime{2023, 2, 1, 0, 0, 0})},
         2,
         4.5,
         "2022-12-31"},
        {"date text kept as written",
         {summary_sheet("2023-01-01_00-00-00_UTC", std::string("5.1"), std::string("1 Jan 2023"))},
         1,
         5.1,
         "1 Jan 2023"},
        {"no Date label",
         {summary_sheet("2023-07-08_00-00-00_UTC", 6.0, Blank{}, false)},
         1,
         6.0,
         "2023-07-08"},
        {"any sheet name counts", {summary_sheet("Other sheet", 7.0, Blank{})}, 1, 7.0, "Other shee"},
        {"blank magnitude and single row passed over",
         {summary_sheet("2023-01-01_00-00-00_UTC", Blank{}, Blank{}),
          {"2023-02-01_00-00-00_UTC", {header()}}},
         2,
         4.0,
         "2024-05-20"},
        {"unreadable magnitudes are absent",
         {summary_sheet("2023-01-01_00-00-00_UTC", std::string("9,5"), Blank{}),
          summary_sheet("2023-02-01_00-00-00_UTC", std::string("n/a"), Blank{})},
         2,
         4.0,
         "2024-05-20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SheetSpec> sheets = c.extra;
        sheets.push_back(event_sheet({{std::string("a"), 1.0}}));  // magnitude 4, date text 2024-05-20
        write_workbook(workbook(), sheets);
        const auto event = load();
        EXPECT_EQ(event->catalogue_event_count, c.count);
        EXPECT_EQ(event->catalogue_max_magnitude, c.magnitude);
        EXPECT_EQ(event->catalogue_max_date, c.date);
    }
}

TEST_F(EventLoad, CatalogueSummaryOfASingleSheetWithoutMagnitude) {
    station("a");
    std::vector<std::string> labels = LABELS;
    labels[14] = "Magnitude";  // no "Duration Magnitude" label for the summary...
    SheetSpec sheet{EVENT, {header(labels), StationRow{std::string("a")}.row()}};
    write_workbook(workbook(), {sheet});
    // ...but the event's own magnitude needs it.
    EXPECT_EQ(load_error(), "Catalogue column missing: Duration Magnitude");

    labels[14] = "Duration Magnitude";
    sheet.rows[0] = header(labels);
    sheet.rows[1][14] = std::string("not a number");
    write_workbook(workbook(), {sheet});
    const data_service::EventMagnitudes magnitudes = {{EVENT, 4.0}};
    EXPECT_THROW(load(&magnitudes), viewer::Error);

    sheet.rows[1][14] = 4.0;
    sheet.rows.push_back(StationRow{std::string("b")}.row());
    sheet.rows.back()[14] = Blank{};
    write_workbook(workbook(), {sheet});
    const auto event = load();
    EXPECT_EQ(event->catalogue_event_count, 0);
    EXPECT_EQ(event->catalogue_max_magnitude, 4.0);
}

TEST_F(EventLoad, SourceAndShakingMapsComeFromTheFolders) {
    station("a");
    write_workbook(workbook(), {event_sheet({{std::string("a")}})});
    const struct {
        std::vector<std::string> folders;
        const char* source;
    } cases[] = {
        {{}, data_service::INGV_SOURCE},
        {{"INGV_processed_waveforms"}, data_service::INGV_SOURCE},
        {{"RAN_unprocessed_waveforms"}, data_service::RAN_SOURCE},
        {{"INGV_processed_waveforms", "RAN_unprocessed_waveforms"}, data_service::RAN_SOURCE},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder() / "RAN_unprocessed_waveforms");
        fs::remove_all(folder() / "INGV_processed_waveforms");
        for (const auto& name : c.folders) fs::create_directories(folder() / name);
        EXPECT_EQ(load()->source, c.source) << testing::PrintToString(c.folders);
    }

    EXPECT_TRUE(load()->shaking_maps.empty());
    const std::string jpeg = test_support::jpeg_file(std::vector<std::uint8_t>(16 * 16 * 3, 90), 16, 16, 80);
    const std::string png = test_support::png_file(std::vector<std::uint8_t>(16 * 16 * 3, 90), 16, 16,
                                                   test_support::PngColour::Rgb);
    const std::pair<const char*, std::string> files[] = {
        {"c.jpeg", jpeg.substr(0, jpeg.size() / 2)},  // cut short
        {"B.jpg", "<html><body>Service Unavailable</body></html>"},
        {"a.PNG", png},
        {"e.jpg", jpeg},
        {"f.png", ""},
        {"d.gif", "img"},
        {"notes.txt", "img"},
    };
    for (const auto& [name, bytes] : files) write_text_file(folder() / "Estimated_shaking" / name, bytes);
    const auto event = load();
    const fs::path shaking = folder() / "Estimated_shaking";
    // Damaged maps stay listed, so the map list is what the folder holds; the event names them.
    EXPECT_THAT(event->shaking_maps, ElementsAre(shaking / "a.PNG", shaking / "B.jpg", shaking / "c.jpeg",
                                                 shaking / "e.jpg", shaking / "f.png"));
    EXPECT_THAT(event->damaged_files, ElementsAre(shaking / "B.jpg", shaking / "c.jpeg", shaking / "f.png"));
}

TEST_F(EventLoad, FailsWithTheExactMessages) {
    station("a");
    write_workbook(workbook(), {event_sheet({{std::string("a")}}, "2024-05-20_01-02-04_UTC")});
    EXPECT_EQ(load_error(), "The catalogue does not contain the sheet '2024-05-20_01-02-03_UTC'.");

    write_workbook(workbook(), {{EVENT, {}}});
    EXPECT_EQ(load_error(), "Catalogue column missing: Station");

    std::vector<std::string> labels = LABELS;
    labels[13] = "Sa(1 s) Z (cm/s^2)";
    write_workbook(workbook(), {{EVENT, {header(labels), StationRow{std::string("a")}.row()}}});
    EXPECT_EQ(load_error(), "Catalogue column missing: Sa(1 s) UD (cm/s^2)");

    write_workbook(workbook(), {event_sheet({{std::string("zz")}})});
    EXPECT_EQ(load_error(), "No complete station data were found for this event.");

    StationRow blank_interval{std::string("a")};
    SheetSpec sheet = event_sheet({blank_interval});
    sheet.rows[1][4] = Blank{};
    write_workbook(workbook(), {sheet});
    EXPECT_THAT(load_error(), HasSubstr("Sampling interval (s)"));

    sheet.rows[1][4] = 0.01;
    sheet.rows[1][6] = std::string("n/a");
    write_workbook(workbook(), {sheet});
    EXPECT_THAT(load_error(), HasSubstr("PGA NS (cm/s^2)"));

    EXPECT_THROW(load_event(folder(), dir_ / "missing.xlsx"), viewer::Error);
}

TEST_F(EventLoad, AnUnreadableTableFailsTheLoadInStationOrder) {
    // Enough stations that they are read on several threads: the error is still the first station's
    // in station order, as if they were read one after another.
    std::vector<StationRow> rows;
    for (int i = 0; i < 12; ++i) {
        const std::string code = "s" + std::to_string(10 + i);
        station(code);
        rows.push_back({code});
    }
    station_file("s14_SA.txt", "0.1 1 2 3\n0.2 1 2 three\n");
    station_file("s17.txt", "0.1 0.2 word\n");
    write_workbook(workbook(), {event_sheet(rows)});
    EXPECT_THAT(load_error(), HasSubstr("cannot read table 's14_SA.txt' line 2: 'three' is not a number"));
}

}  // namespace
