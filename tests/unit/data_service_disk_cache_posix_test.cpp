#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data_service/database_urls.h"
#include "data_service/disk_cache.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::write_text_file;

// A folder the viewer cannot read costs only its own event: a loop of symbolic links in an event's place
// or in its Stations folder's place is passed over, and every other cached event is still listed.
TEST(CachedEvents, AnUnreadableEventFolderIsSkippedAndTheOthersListed) {
    test_support::TempDir cache;
    write_text_file(cache.path() / "catalogue" / data_service::WORKBOOK_FILE_NAME, "workbook");
    const fs::path events = cache.path() / "events";
    write_text_file(events / "2024-05-20_01-02-03_UTC" / "Stations" / "ARCO.txt", "0.0 0.1\n");
    write_text_file(events / "2023-01-01_00-00-00_UTC" / "Stations" / "ARCO.txt", "0.0 0.1\n");
    fs::create_directory_symlink("2025-01-01_00-00-00_UTC", events / "2025-01-01_00-00-00_UTC");
    fs::create_directories(events / "2022-01-01_00-00-00_UTC");
    fs::create_directory_symlink("Stations", events / "2022-01-01_00-00-00_UTC" / "Stations");

    EXPECT_THAT(data_service::list_cached_events(cache.path()),
                testing::ElementsAre("2024-05-20_01-02-03_UTC", "2023-01-01_00-00-00_UTC"));
}

}  // namespace
