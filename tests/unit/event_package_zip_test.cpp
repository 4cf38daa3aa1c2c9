/*
 * Checks how an event's folder becomes a ZIP package: the order of paths, the choice of files and
 * their archive names, and the writing of the archive itself. package_entries yields pairs of
 * source path and archive name, and write_zip_of_files stores such a list in the order given.
 * Archives are read back by a Python child process, so the tests need python3 on the path. Every
 * test that touches files works in its own TempDir.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/local_time.h"
#include "event_package/package_entries.h"
#include "event_package/zip_writer.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Reads an archive with Python's zipfile, independent of the writer: per entry its name, compression
// method, stored date and time, and content; "error" when the archive is not valid.
const char* const ZIP_DESCRIBER = R"(
import json, sys, zipfile
try:
    with zipfile.ZipFile(sys.argv[1]) as archive:
        bad = archive.testzip()
        entries = [{"name": i.filename, "method": i.compress_type, "time": list(i.date_time),
                    "content": archive.read(i).decode("latin-1")} for i in archive.infolist()]
    print(json.dumps({"entries": entries, "bad": bad}))
except Exception as error:
    print(json.dumps({"error": str(error)}))
)";

// The script catches its own exceptions and still exits with 0, so an invalid archive comes back
// as an "error" member, not as a failed process; callers check for that member first. EXPECT is
// used because the ASSERT macros need a function returning void.
Json describe_zip(const fs::path& archive) {
    test_support::ChildProcess python({"python3", "-c", ZIP_DESCRIBER, archive.string()});
    EXPECT_EQ(python.wait(std::chrono::seconds(60)), 0) << python.standard_error();
    return Json::parse(python.standard_output());
}

// The stored time of a file: local time with even seconds, as ZIP keeps it.
Json zip_time_of(const fs::path& file) {
    // The file clock's epoch is not fixed by the standard, so the time must be converted to the
    // system clock before to_time_t.
    const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(file));
    const std::time_t seconds = std::chrono::system_clock::to_time_t(written);
    const std::tm local = viewer::local_time(seconds);
    // tm counts years from 1900 and months from 0. The integer division rounds seconds down to an
    // even number: 47 / 2 * 2 = 46.
    return Json::array({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec / 2 * 2});
}

void set_time(const fs::path& file, int seconds_since_epoch) {
    fs::last_write_time(file, std::chrono::file_clock::from_sys(
                                  std::chrono::sys_seconds{std::chrono::seconds{seconds_since_epoch}}));
}

// Paths that differ just in case, such as "A/b" and "a/B", are not less in either direction, as a
// strict ordering for sorting needs. When one path is the beginning of the other, the shorter one
// comes first.
TEST(EventPackage, PathsCompareSegmentBySegmentInLowerCase) {
    const struct {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"Stations/b.txt", "Stations/C.txt", true},
        {"stations/B.txt", "Stations/a.txt", false},
        {"Stations/ARCO.txt", "Stations.xlsx", true},  // "stations" < "stations.xlsx" though "/" > "."
        {"a-b.xlsx", "a/x.txt", false},                // "a" < "a-b.xlsx"
        {"A/b", "a/B", false},
        {"a/b", "a/b/c", true},
        {"a/b/c", "a/b", false},
        {"Estimated_shaking/z.png", "INGV_processed_waveforms/a.txt", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(event_package::package_path_less(c.a, c.b), c.less);
    }
}

// The two marker files and the hidden .part files must not reach the package, while files in
// deeper folders must.
TEST(EventPackage, EntriesListEveryEventFileInOrderThenTheWorkbook) {
    test_support::TempDir dir;
    const fs::path folder = dir / "events" / "E";
    for (const char* file :
         {"Stations/b.txt", "Stations/A_SA.TXT", "Stations.xlsx", "a-b.xlsx", "Estimated_shaking/Map C.png",
          "RAN_unprocessed_waveforms/deep/x.asc", "download_finished.txt", "package_download_unfinished.txt",
          "Stations/.TLDA.txt.Ab12Cd.part", "RAN_unprocessed_waveforms/.download-Xy12Zw.part"}) {
        test_support::write_text_file(folder / file, file);
    }
    // An empty folder gives no entry of its own.
    fs::create_directories(folder / "INGV_processed_waveforms");
    const fs::path workbook = dir / "catalogue" / "Book.xlsx";
    test_support::write_text_file(workbook, "workbook");

    std::vector<std::string> names;
    for (const auto& entry : event_package::package_entries("E", folder, workbook)) {
        EXPECT_TRUE(fs::is_regular_file(entry.source)) << entry.source;
        names.push_back(entry.name);
    }
    // The workbook is appended after sorting: by its path, 1_Earthquakes/Book.xlsx would come
    // first. Event files carry the event's name as their top folder, the workbook does not.
    EXPECT_EQ(names,
              (std::vector<std::string>{"E/a-b.xlsx", "E/Estimated_shaking/Map C.png",
                                        "E/RAN_unprocessed_waveforms/deep/x.asc", "E/Stations/A_SA.TXT",
                                        "E/Stations/b.txt", "E/Stations.xlsx", "1_Earthquakes/Book.xlsx"}));

    // A missing workbook is left out without an error, so the event can still be packaged and the
    // last entry is an event file.
    fs::remove(workbook);
    EXPECT_EQ(event_package::package_entries("E", folder, workbook).back().name, "E/Stations.xlsx");
}

TEST(ZipWriter, EntriesAreDeflatedWithFileTimesInTheGivenOrder) {
    test_support::TempDir dir;
    // 300000 equal characters shrink to a tiny fraction, which lets the size limit below prove
    // that the content was really compressed.
    const std::string large(300000, 'x');
    test_support::write_text_file(dir / "in" / "b.txt", "second file");
    test_support::write_text_file(dir / "in" / "large.txt", large);
    test_support::write_text_file(dir / "in" / "empty.txt", "");
    set_time(dir / "in" / "b.txt", 1710856967);      // 2024-03-19 14:02:47 UTC
    set_time(dir / "in" / "large.txt", 1600000001);  // odd seconds: ZIP keeps two-second steps
    const std::vector<event_package::ZipFileEntry> entries = {
        {dir / "in" / "b.txt", "E/Stations/b.txt"},
        {dir / "in" / "large.txt", "E/large.txt"},
        {dir / "in" / "empty.txt", "1_Earthquakes/empty.txt"},
    };
    fs::create_directories(dir / "downloads");
    // The target already exists, so writing must replace it and not fail or append.
    test_support::write_text_file(dir / "downloads" / "E.zip", "an earlier package");
    event_package::write_zip_of_files(entries, dir / "downloads" / "E.zip");

    const Json zip = describe_zip(dir / "downloads" / "E.zip");
    ASSERT_FALSE(zip.contains("error")) << zip.dump();
    EXPECT_TRUE(zip.at("bad").is_null());
    const Json& listed = zip.at("entries");
    ASSERT_EQ(listed.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        EXPECT_EQ(listed[i].at("name"), entries[i].name);
        EXPECT_EQ(listed[i].at("method"), 8);  // deflate
        // The source times are 47 and 41 seconds past a UTC minute, so the stored values must be
        // the even seconds 46 and 40.
        EXPECT_EQ(listed[i].at("time"), zip_time_of(entries[i].source));
        EXPECT_EQ(listed[i].at("content"), test_support::read_text_file(entries[i].source));
    }
    EXPECT_LT(fs::file_size(dir / "downloads" / "E.zip"), 10000u);
    // A single directory entry means that no temporary file stays beside the finished archive.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "downloads"), {}), 1);
}

TEST(ZipWriter, NoEntriesGiveAValidEmptyArchive) {
    test_support::TempDir dir;
    event_package::write_zip_of_files({}, dir / "E.zip");
    const Json zip = describe_zip(dir / "E.zip");
    ASSERT_FALSE(zip.contains("error")) << zip.dump();
    EXPECT_TRUE(zip.at("entries").empty());
}

// The first entry is readable and the second was never created, so the failure comes from one
// entry of an otherwise good list. The message must name both the archive and the file that could
// not be read.
TEST(ZipWriter, UnreadableFileFailsAndKeepsTheEarlierArchive) {
    test_support::TempDir dir;
    test_support::write_text_file(dir / "a.txt", "a");
    test_support::write_text_file(dir / "E.zip", "an earlier package");
    try {
        event_package::write_zip_of_files({{dir / "a.txt", "E/a.txt"}, {dir / "gone.txt", "E/gone.txt"}},
                                          dir / "E.zip");
        FAIL() << "expected an error";
    } catch (const viewer::Error& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("E.zip"), std::string::npos) << message;
        EXPECT_NE(message.find("gone.txt"), std::string::npos) << message;
    }
    EXPECT_EQ(test_support::read_text_file(dir / "E.zip"), "an earlier package");
    // The two entries are a.txt and the earlier E.zip; a third would be a leftover of the failed
    // write.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2);
}

}  // namespace
