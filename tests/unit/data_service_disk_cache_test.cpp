/*
 * Builds small caches in temporary folders and checks which events the listing returns, and in
 * what order, then checks the paths computed for one event. The listing tests share a fixture
 * whose cache starts empty, so each test adds just the workbook and station files its case needs.
 * An event is listed when the workbook is a regular file and the event's Stations folder directly
 * holds a non-empty text file. The path test needs no such content, since paths are computed
 * whether or not anything exists there.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data_service/database_urls.h"
#include "data_service/disk_cache.h"
#include "support/temp_dir.h"

namespace {

using namespace data_service;
using test_support::TempDir;
using test_support::write_text_file;
using ::testing::ElementsAre;

namespace fs = std::filesystem;

constexpr const char* STATION_RECORD = "0.0 0.001 0.002 0.003\n";

// GoogleTest builds a new fixture for each test, so no cached file carries over from one to the
// next.
class CachedEvents : public ::testing::Test {
  protected:
    void add_workbook() { write_text_file(cache_.path() / "catalogue" / WORKBOOK_FILE_NAME, "workbook"); }
    // The file argument may include a subfolder, as "nested/ARCO.txt" does, which puts the record
    // one level too deep to count.
    void add_station_file(const std::string& event, const std::string& file, std::string_view content) {
        write_text_file(cache_.path() / "events" / event / "Stations" / file, content);
    }
    TempDir cache_;
};

TEST_F(CachedEvents, ListsEventsWithAStationFileNewestFirst) {
    add_workbook();
    add_station_file("2024-05-20_01-02-03_UTC", "ARCO.txt", STATION_RECORD);
    add_station_file("2025-01-01_00-00-00_UTC", "ARCO_SA.txt", STATION_RECORD);  // a spectrum alone counts
    add_station_file("2023-02-02_02-02-02_UTC", "UPPER.TXT", STATION_RECORD);    // endings ignore case
    add_station_file("2024-12-12_12-12-12_UTC", "ARCO.txt", "");                 // only empty files
    add_station_file("2024-12-12_12-12-12_UTC", "ARCO_SA.txt", "");
    add_station_file("2022-01-01_00-00-00_UTC", "notes.csv", STATION_RECORD);        // no ".txt" file
    add_station_file("2021-01-01_00-00-00_UTC", "nested/ARCO.txt", STATION_RECORD);  // not directly inside
    // This folder and the next hold a usable record, so only their names can rule them out: one is
    // no timestamp, the other ends in a lowercase "utc".
    add_station_file("readme", "ARCO.txt", STATION_RECORD);
    add_station_file("2024-05-20_01-02-03_utc", "ARCO.txt", STATION_RECORD);
    fs::create_directories(cache_.path() / "events" / "2020-01-01_00-00-00_UTC" / "Stations" / "dir.txt");
    fs::create_directories(cache_.path() / "events" / "2019-01-01_00-00-00_UTC" / "Estimated_shaking");
    write_text_file(cache_.path() / "events" / "2018-01-01_00-00-00_UTC", "a file, not a folder");
    // ElementsAre also checks order: 2025 comes first although the 2024 event was written before
    // it.
    EXPECT_THAT(list_cached_events(cache_.path()),
                ElementsAre("2025-01-01_00-00-00_UTC", "2024-05-20_01-02-03_UTC", "2023-02-02_02-02-02_UTC"));
}

TEST_F(CachedEvents, NothingWithoutTheWorkbookOrTheEventsFolder) {
    EXPECT_TRUE(list_cached_events(cache_.path() / "missing").empty());
    add_station_file("2024-05-20_01-02-03_UTC", "ARCO.txt", STATION_RECORD);
    EXPECT_TRUE(list_cached_events(cache_.path()).empty());
    // A folder in the workbook's place is no workbook either.
    fs::create_directories(cache_.path() / "catalogue" / WORKBOOK_FILE_NAME);
    EXPECT_TRUE(list_cached_events(cache_.path()).empty());

    // A second cache is needed because the fixture's now has an event, and a folder where the
    // workbook belongs.
    TempDir only_workbook;
    write_text_file(only_workbook.path() / "catalogue" / WORKBOOK_FILE_NAME, "workbook");
    EXPECT_TRUE(list_cached_events(only_workbook.path()).empty());
}

TEST(CachedEventPaths, PurePathArithmetic) {
    const fs::path root = "/nowhere/.cache";
    // The workbook name is spelled out here, so changing WORKBOOK_FILE_NAME alone fails this test.
    const EventPaths expected{root / "events" / "2024-05-20_01-02-03_UTC",
                              root / "catalogue" / "Orvala_Sendrin_2023-2026_largest_magnitude_events.xlsx"};
    EXPECT_EQ(cached_event_paths("2024-05-20_01-02-03_UTC", root), expected);
    EXPECT_EQ(cached_workbook_path(root), expected.workbook);

    // With the event on disk but no workbook, both paths are still returned in the same form.
    TempDir cache;
    write_text_file(cache.path() / "events" / "2024-05-20_01-02-03_UTC" / "Stations" / "A.txt", "1");
    const auto existing = cached_event_paths("2024-05-20_01-02-03_UTC", cache.path());
    EXPECT_EQ(existing.folder, cache.path() / "events" / "2024-05-20_01-02-03_UTC");
    EXPECT_EQ(existing.workbook, cache.path() / "catalogue" / WORKBOOK_FILE_NAME);
}

}  // namespace
