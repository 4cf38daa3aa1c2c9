#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "common/error.h"
#include "common/monotonic_clock.h"
#include "data_service/catalogue.h"
#include "data_service/catalogue_sheet.h"
#include "data_service/database_urls.h"
#include "data_service/disk_cache.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"

namespace {

using namespace data_service;
using test_support::ScriptedHttpServer;
using test_support::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

namespace fs = std::filesystem;

constexpr const char* NO_VALID_SHEETS = "Downloaded catalogue contains no valid event sheets.";
constexpr const char* EVENT_A = "2024-05-20_01-02-03_UTC";
constexpr const char* EVENT_B = "2025-01-15_08-30-05_UTC";
constexpr const char* EVENT_NEW = "2026-02-02_02-02-02_UTC";

// ---------------------------------------------------------------------------------------------
// Test workbooks, written with libxlsxwriter so the reader sees files it did not write itself.

struct Blank {};
using Value = std::variant<Blank, std::string, double, bool>;
using SheetRows = std::vector<std::vector<Value>>;  // rows from row 1; a row of only Blank is not stored
struct SheetContent {
    std::string name;
    SheetRows rows;
};

void write_workbook(const fs::path& path, const std::vector<SheetContent>& sheets) {
    fs::create_directories(path.parent_path());
    lxw_workbook* workbook = workbook_new(path.string().c_str());
    ASSERT_NE(workbook, nullptr);
    for (const auto& content : sheets) {
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, content.name.c_str());
        for (std::size_t r = 0; r < content.rows.size(); ++r) {
            for (std::size_t c = 0; c < content.rows[r].size(); ++c) {
                const auto row = static_cast<lxw_row_t>(r);
                const auto column = static_cast<lxw_col_t>(c);
                const Value& value = content.rows[r][c];
                if (const auto* text = std::get_if<std::string>(&value)) {
                    worksheet_write_string(sheet, row, column, text->c_str(), nullptr);
                } else if (const auto* number = std::get_if<double>(&value)) {
                    worksheet_write_number(sheet, row, column, *number, nullptr);
                } else if (const auto* truth = std::get_if<bool>(&value)) {
                    worksheet_write_boolean(sheet, row, column, *truth ? 1 : 0, nullptr);
                }
            }
        }
    }
    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);
}

std::string workbook_bytes(const std::vector<SheetContent>& sheets) {
    TempDir folder;
    const auto path = folder / "book.xlsx";
    write_workbook(path, sheets);
    return test_support::read_text_file(path);
}

SheetContent event_sheet(const std::string& name, double magnitude = 3.5) {
    return {name,
            {{std::string("Station"), std::string("Duration Magnitude"), std::string("Depth (km)")},
             {std::string("ARCO"), magnitude, 2.5},
             {std::string("BRNO"), magnitude, 2.5}}};
}

SheetContent readme_sheet() { return {"readme", {{std::string("About this catalogue")}}}; }

std::string thrown_message(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

// Every file of a folder with its content, to compare a folder before and after.
std::map<std::string, std::string> folder_contents(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    if (!fs::exists(folder)) return contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto name = fs::relative(entry.path(), folder).string();
        contents[name] = entry.is_regular_file() ? test_support::read_text_file(entry.path()) : "<folder>";
    }
    return contents;
}

// ---------------------------------------------------------------------------------------------
// Sheet helpers: labels, numbers and values, on cells built by hand.

xlsx::Cell text_cell(std::string text) {
    xlsx::Cell cell;
    cell.type = xlsx::CellType::Text;
    cell.text = std::move(text);
    return cell;
}

xlsx::Cell number_cell(double number, xlsx::CellType type = xlsx::CellType::Number) {
    xlsx::Cell cell;
    cell.type = type;
    cell.number = number;
    return cell;
}

TEST(LabelLookup, TrimsLabelsSkipsBlanksAndTheRightmostWins) {
    const xlsx::Row header = {text_cell("  Station "),
                              xlsx::Cell{},
                              text_cell("Duration Magnitude"),
                              text_cell("   "),
                              text_cell("\tDuration Magnitude\n"),
                              text_cell("Depth (km)")};
    const LabelLookup labels(header);
    EXPECT_EQ(labels.find("Station"), 1u);
    EXPECT_EQ(labels.find("Duration Magnitude"), 5u);
    EXPECT_EQ(labels.find("Depth (km)"), 6u);
    EXPECT_EQ(labels.find("  Station "), std::nullopt);  // only the trimmed form is a label
    EXPECT_EQ(labels.find(""), std::nullopt);
    EXPECT_EQ(labels.find("station"), std::nullopt);  // labels compare exactly
    EXPECT_EQ(LabelLookup().find("Station"), std::nullopt);
}

TEST(CellToReal, NumbersAndDecimalTextOnly) {
    const struct {
        xlsx::Cell cell;
        std::optional<double> value;  // none: the conversion fails
    } cases[] = {
        {number_cell(4.2), 4.2},
        {number_cell(-0.0), -0.0},
        {text_cell("4.2"), 4.2},
        {text_cell("  -1.5e2\t"), -150.0},
        {text_cell("+0.25"), 0.25},
        {text_cell("7"), 7.0},
        {text_cell(".5"), 0.5},
        {text_cell("abc"), std::nullopt},
        {text_cell("4,2"), std::nullopt},
        {text_cell("4.2 km"), std::nullopt},
        {text_cell(""), std::nullopt},
        {text_cell("   "), std::nullopt},
        {text_cell("nan"), std::nullopt},
        {text_cell("inf"), std::nullopt},
        {text_cell("+-1"), std::nullopt},
        {xlsx::Cell{}, std::nullopt},
        {number_cell(1.0, xlsx::CellType::Boolean), std::nullopt},
        {number_cell(45000.0, xlsx::CellType::Date), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell.text + " / type " + std::to_string(static_cast<int>(c.cell.type)));
        if (c.value) {
            EXPECT_EQ(cell_to_real(c.cell, "a test cell"), *c.value);
        } else {
            EXPECT_THROW(cell_to_real(c.cell, "a test cell"), viewer::Error);
        }
    }
    EXPECT_THAT(thrown_message([] { cell_to_real(text_cell("abc"), "the magnitude of X"); }),
                HasSubstr("cannot read the magnitude of X: 'abc' is not a number"));
}

TEST(CellHoldsValue, BlankZeroEmptyTextAndFalseHoldNone) {
    xlsx::Cell error_cell;
    error_cell.type = xlsx::CellType::Error;
    error_cell.text = "#N/A";
    const struct {
        xlsx::Cell cell;
        bool holds;
    } cases[] = {
        {xlsx::Cell{}, false},
        {number_cell(0.0), false},
        {text_cell(""), false},
        {number_cell(0.0, xlsx::CellType::Boolean), false},
        {number_cell(1.0, xlsx::CellType::Boolean), true},
        {number_cell(-2.0), true},
        {text_cell(" "), true},
        {text_cell("0"), true},
        {error_cell, true},
        {number_cell(45000.0, xlsx::CellType::Date), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell.text + " / type " + std::to_string(static_cast<int>(c.cell.type)));
        EXPECT_EQ(cell_holds_value(c.cell), c.holds);
    }
}

// ---------------------------------------------------------------------------------------------
// Magnitudes of the cached workbook.

TEST(CatalogueMagnitudes, ReadsRowTwoOfEveryEventSheetInSheetOrder) {
    TempDir folder;
    const auto path = folder / "catalogue.xlsx";
    write_workbook(
        path,
        {
            readme_sheet(),
            event_sheet(EVENT_B, 4.4),
            {"2023-01-01_00-00-00_UTC", {{std::string(" Duration Magnitude  ")}, {std::string(" 4.2 ")}}},
            {"2023-02-02_00-00-00_UTC",
             {{std::string("Station"), std::string("Depth (km)")}, {std::string("A"), 1.0}}},
            {"2023-03-03_00-00-00_UTC",
             {{std::string("Station"), std::string("Duration Magnitude")},
              {std::string("A"), Blank{}},
              {std::string("B"), 2.0}}},
            {"2023-04-04_00-00-00_UTC", {}},
            {"2023-05-05_00-00-00_UTC",
             {{std::string("Duration Magnitude"), std::string("Duration Magnitude")}, {1.0, 2.75}}},
            {"Summary", {{std::string("Duration Magnitude")}, {9.9}}},
            event_sheet(EVENT_A, 3.1),
        });
    EXPECT_THAT(catalogue_event_magnitudes(path),
                ElementsAre(Pair(EVENT_B, 4.4), Pair("2023-01-01_00-00-00_UTC", 4.2),
                            Pair("2023-05-05_00-00-00_UTC", 2.75), Pair(EVENT_A, 3.1)));
}

TEST(CatalogueMagnitudes, AMagnitudeThatIsNotANumberIsAbsent) {
    // One bad cell of a published catalogue leaves its event without a magnitude, as a blank cell
    // does; the other events keep theirs.
    TempDir folder;
    const auto path = folder / "catalogue.xlsx";
    const Value bad_cells[] = {std::string("4,2"), std::string("n/a"), std::string("strong"), true,
                               std::string("4.2.1")};
    std::vector<SheetContent> sheets = {readme_sheet(), event_sheet(EVENT_A, 3.1)};
    for (std::size_t i = 0; i < std::size(bad_cells); ++i) {
        sheets.push_back({"2023-0" + std::to_string(i + 1) + "-01_00-00-00_UTC",
                          {{std::string("Station"), std::string("Duration Magnitude")},
                           {std::string("ARCO"), bad_cells[i]}}});
    }
    sheets.push_back({"2023-09-09_00-00-00_UTC",
                      {{std::string("Duration Magnitude")},
                       {std::string("\xC2\xA0"
                                    "4.6\xC2\xA0")}}});
    sheets.push_back(event_sheet(EVENT_B, 4.4));
    write_workbook(path, sheets);
    EXPECT_THAT(catalogue_event_magnitudes(path),
                ElementsAre(Pair(EVENT_A, 3.1), Pair("2023-09-09_00-00-00_UTC", 4.6), Pair(EVENT_B, 4.4)));
}

TEST(CatalogueMagnitudes, MissingFileGivesNothingAndDamagedFilesFail) {
    TempDir folder;
    EXPECT_TRUE(catalogue_event_magnitudes(folder / "missing.xlsx").empty());
    EXPECT_TRUE(catalogue_event_magnitudes(folder.path()).empty());  // a folder is no workbook file

    const auto damaged = folder / "damaged.xlsx";
    test_support::write_text_file(damaged, "PK\x03\x04 this is not really a workbook");
    EXPECT_THROW(catalogue_event_magnitudes(damaged), viewer::Error);

    EXPECT_EQ(find_magnitude({{EVENT_A, 3.0}, {EVENT_B, 4.0}}, EVENT_B), 4.0);
    EXPECT_EQ(find_magnitude({{EVENT_A, 3.0}}, EVENT_B), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Refreshing the cached workbook.

class CatalogueRefreshTest : public ::testing::Test {
  protected:
    CatalogueRefreshTest()
        : server_([this](const httplib::Request& request, httplib::Response& response) {
              std::string body;
              int status = 200;
              std::chrono::milliseconds delay{};
              {
                  std::lock_guard lock(mutex_);
                  body = body_;
                  status = status_;
                  delay = answer_delay_;
              }
              response.set_header("Connection", "close");  // lets the server stop at once
              if (request.path != "/1_Earthquakes/" + std::string(WORKBOOK_FILE_NAME)) status = 404;
              std::this_thread::sleep_for(delay);
              response.status = status;
              response.set_content(body, "application/octet-stream");
          }) {}

    void SetUp() override {
        set_base_url(server_.base_url());
        reset_catalogue_refresh_record();
        viewer::set_monotonic_clock([this] {
            std::lock_guard lock(mutex_);
            return now_;
        });
    }
    void TearDown() override {
        viewer::set_monotonic_clock({});
        reset_catalogue_refresh_record();
    }

    void serve(std::string body, int status = 200) {
        std::lock_guard lock(mutex_);
        body_ = std::move(body);
        status_ = status;
    }
    void delay_answers(std::chrono::milliseconds delay) {
        std::lock_guard lock(mutex_);
        answer_delay_ = delay;
    }
    void set_now(double seconds) {
        std::lock_guard lock(mutex_);
        now_ = seconds;
    }
    fs::path workbook() const { return cached_workbook_path(cache_.path()); }
    std::string cached() const { return test_support::read_text_file(workbook()); }
    int requests() const { return server_.requests(); }

    TempDir cache_;

  private:
    mutable std::mutex mutex_;
    std::chrono::milliseconds answer_delay_{0};
    std::string body_;
    int status_ = 200;
    double now_ = 1000.0;
    ScriptedHttpServer server_;  // last: stops answering before the state above goes
};

TEST_F(CatalogueRefreshTest, TheDefaultCallDownloadsEveryTime) {
    const auto first = workbook_bytes({readme_sheet(), event_sheet(EVENT_A)});
    serve(first);
    EXPECT_EQ(prepare_catalogue(cache_.path()), workbook());
    EXPECT_EQ(cached(), first);

    const auto second = workbook_bytes({readme_sheet(), event_sheet(EVENT_A), event_sheet(EVENT_B)});
    serve(second);
    EXPECT_EQ(prepare_catalogue(cache_.path(), CatalogueRefresh::Force, std::string(EVENT_A)), workbook());
    EXPECT_EQ(requests(), 2);
    EXPECT_EQ(cached(), second);
    // The workbook is the only file: no temporary file is left behind.
    EXPECT_THAT(folder_contents(workbook().parent_path()),
                ElementsAre(Pair(workbook().filename().string(), second)));
}

TEST_F(CatalogueRefreshTest, TheThrottleSparesDownloadsForThreeHundredSeconds) {
    serve(workbook_bytes({event_sheet(EVENT_A)}));
    const struct {
        double elapsed;
        std::optional<std::string> required;
        int downloads;
    } cases[] = {
        {0.0, std::string(EVENT_A), 0},   {299.0, std::string(EVENT_A), 0}, {299.999, std::nullopt, 0},
        {300.0, std::string(EVENT_A), 1}, {301.0, std::string(EVENT_A), 1}, {5000.0, std::nullopt, 1},
        {10.0, std::string(EVENT_B), 1},  // inside the window, but the cached copy lacks the sheet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed);
        reset_catalogue_refresh_record();
        set_now(1000.0);
        prepare_catalogue(cache_.path());
        const int before = requests();
        set_now(1000.0 + c.elapsed);
        if (c.required == std::string(EVENT_B)) {
            EXPECT_THROW(prepare_catalogue(cache_.path(), CatalogueRefresh::IfStale, c.required),
                         viewer::Error);
        } else {
            EXPECT_EQ(prepare_catalogue(cache_.path(), CatalogueRefresh::IfStale, c.required), workbook());
        }
        EXPECT_EQ(requests() - before, c.downloads);
    }
}

TEST_F(CatalogueRefreshTest, TheFirstCallOfAProcessDownloadsEvenWithTheSheetCached) {
    write_workbook(workbook(), {event_sheet(EVENT_A, 1.0)});
    const auto online = workbook_bytes({event_sheet(EVENT_A, 2.0)});
    serve(online);
    prepare_catalogue(cache_.path(), CatalogueRefresh::IfStale, std::string(EVENT_A));
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(cached(), online);
    // The new window starts with this refresh.
    set_now(1200.0);
    prepare_catalogue(cache_.path(), CatalogueRefresh::IfStale, std::string(EVENT_A));
    EXPECT_EQ(requests(), 1);
}

TEST_F(CatalogueRefreshTest, AMissingSheetFetchesAgainAndFailsWhenStillMissing) {
    const auto old_copy = workbook_bytes({event_sheet(EVENT_A)});
    serve(old_copy);
    prepare_catalogue(cache_.path());
    set_now(1100.0);

    EXPECT_EQ(thrown_message([&] {
                  prepare_catalogue(cache_.path(), CatalogueRefresh::IfStale, std::string(EVENT_NEW));
              }),
              std::string("The online catalogue does not yet contain ") + EVENT_NEW + ".");
    EXPECT_EQ(requests(), 2);
    EXPECT_EQ(cached(), old_copy);

    const auto new_copy = workbook_bytes({event_sheet(EVENT_A), event_sheet(EVENT_NEW)});
    serve(new_copy);
    prepare_catalogue(cache_.path(), CatalogueRefresh::IfStale, std::string(EVENT_NEW));
    EXPECT_EQ(requests(), 3);
    EXPECT_EQ(cached(), new_copy);
}

TEST_F(CatalogueRefreshTest, BadDownloadsLeaveTheCachedCopyAndTheRecordAlone) {
    std::vector<SheetContent> twenty_good;
    for (int i = 10; i < 30; ++i)
        twenty_good.push_back(event_sheet("2024-01-" + std::to_string(i) + "_00-00-00_UTC"));
    auto with_empty_row_one = twenty_good;
    with_empty_row_one.push_back({EVENT_B, {{}, {std::string("ARCO"), 3.0}}});  // first stored row is row 2
    auto with_valueless_row_one = twenty_good;
    with_valueless_row_one.push_back({EVENT_B, {{0.0, false, Blank{}}, {std::string("ARCO"), 3.0}}});
    const auto good = workbook_bytes({readme_sheet(), event_sheet(EVENT_A)});
    const auto valid = workbook_bytes(twenty_good);

    const struct {
        const char* what;
        std::string body;
        int status;
        std::string message;  // the whole message, or a part of it for errors worded by the reader or client
        bool exact;
    } cases[] = {
        {"no event sheets", workbook_bytes({readme_sheet(), {"Other", {{std::string("x")}}}}), 200,
         NO_VALID_SHEETS, true},
        {"an event sheet with an empty row 1", workbook_bytes(with_empty_row_one), 200, NO_VALID_SHEETS,
         true},
        {"an event sheet whose row 1 holds only zero and false", workbook_bytes(with_valueless_row_one), 200,
         NO_VALID_SHEETS, true},
        {"not a workbook", "<html><body>Maintenance</body></html>", 200, WORKBOOK_FILE_NAME.data(), false},
        {"a truncated workbook", valid.substr(0, valid.size() / 2), 200, WORKBOOK_FILE_NAME.data(), false},
        {"an empty body", "", 200, WORKBOOK_FILE_NAME.data(), false},
        {"a server error", valid, 500, "HTTP status 500", false},
        {"a missing file", valid, 404, "HTTP status 404", false},
    };
    serve(good);
    prepare_catalogue(cache_.path());  // recorded at 1000
    const auto before = folder_contents(cache_.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.body, c.status);
        set_now(1100.0);
        const auto message = thrown_message([&] { prepare_catalogue(cache_.path()); });
        if (c.exact) {
            EXPECT_EQ(message, c.message);
        } else {
            EXPECT_THAT(message, HasSubstr(c.message));
        }
        EXPECT_EQ(folder_contents(cache_.path()), before);
        // The failed refresh recorded nothing: at 1299 the window of the refresh at 1000 still holds.
        const int requests_before = requests();
        set_now(1299.0);
        prepare_catalogue(cache_.path(), CatalogueRefresh::IfStale, std::string(EVENT_A));
        EXPECT_EQ(requests(), requests_before);
    }
}

TEST_F(CatalogueRefreshTest, AnEntirelyEmptyEventSheetPasses) {
    std::vector<SheetContent> sheets;
    for (int i = 10; i < 30; ++i)
        sheets.push_back(event_sheet("2024-01-" + std::to_string(i) + "_00-00-00_UTC"));
    sheets.push_back({EVENT_B, {}});
    const auto body = workbook_bytes(sheets);
    serve(body);
    prepare_catalogue(cache_.path(), CatalogueRefresh::Force, std::string(EVENT_B));
    EXPECT_EQ(cached(), body);
}

TEST_F(CatalogueRefreshTest, AFailedReplacementLeavesNoTemporaryFile) {
    // A folder where the workbook should be: the rename cannot replace it.
    fs::create_directories(workbook() / "in the way");
    serve(workbook_bytes({event_sheet(EVENT_A)}));
    const auto before = folder_contents(cache_.path());
    EXPECT_THAT(thrown_message([&] { prepare_catalogue(cache_.path()); }),
                HasSubstr(WORKBOOK_FILE_NAME.data()));
    EXPECT_EQ(folder_contents(cache_.path()), before);
}

TEST_F(CatalogueRefreshTest, AnUnreadableCachedCopyFailsTheThrottleTest) {
    serve(workbook_bytes({event_sheet(EVENT_A)}));
    prepare_catalogue(cache_.path());
    test_support::write_text_file(workbook(), "damaged");
    set_now(1010.0);
    EXPECT_THROW(prepare_catalogue(cache_.path(), CatalogueRefresh::IfStale, std::string(EVENT_A)),
                 viewer::Error);
    EXPECT_EQ(requests(), 1);
}

TEST_F(CatalogueRefreshTest, ConcurrentCallsDownloadOnce) {
    serve(workbook_bytes({event_sheet(EVENT_A)}));
    delay_answers(std::chrono::milliseconds(300));  // keeps the first refresh busy while the others arrive
    std::vector<std::thread> callers;
    std::mutex failures_mutex;
    std::vector<std::string> failures;
    for (int i = 0; i < 3; ++i) {
        callers.emplace_back([&] {
            try {
                prepare_catalogue(cache_.path(), CatalogueRefresh::IfStale, std::string(EVENT_A));
            } catch (const std::exception& error) {
                std::lock_guard lock(failures_mutex);
                failures.emplace_back(error.what());
            }
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(requests(), 1);
}

}  // namespace
