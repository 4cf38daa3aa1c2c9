// The event package and the reference papers, as a user's browser gets them: the browser entry runs in a
// temporary install folder against a generated database behind an independent HTTP server (or with the
// database gone), and every package is read back with Python's zipfile, not with the writer's library.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/page/reference_papers.h"
#include "common/local_time.h"
#include "common/text.h"
#include "support/child_process.h"
#include "support/fixture_database.h"
#include "support/refusing_port.h"
#include "support/static_http_server.h"
#include "support/temp_dir.h"
#include "support/viewer_process.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_support::ChildProcess;
using test_support::StaticHttpServer;
using test_support::TempDir;

// The same file name is used in the database's 1_Earthquakes folder and in the cache's catalogue
// folder, so both sides of a comparison are built from it.
constexpr const char* WORKBOOK = "Orvala_Sendrin_2023-2026_largest_magnitude_events.xlsx";
// Path of the catalogue inside a package. It carries no event folder in front, unlike the other
// expected entries.
constexpr const char* CATALOGUE_ENTRY =
    "1_Earthquakes/Orvala_Sendrin_2023-2026_largest_magnitude_events.xlsx";

// Per entry: name, compression method, stored date and time; and whether every CRC checks.
const char* const ZIP_DESCRIBER = R"(
import json, sys, zipfile
try:
    with zipfile.ZipFile(sys.argv[1]) as archive:
        bad = archive.testzip()
        entries = [{"name": i.filename, "method": i.compress_type, "time": list(i.date_time),
                    "size": i.file_size} for i in archive.infolist()]
    print(json.dumps({"entries": entries, "bad": bad}))
except Exception as error:
    print(json.dumps({"error": str(error)}))
)";

// Runs the script in a separate Python process and parses the one JSON line it prints. The checks
// are EXPECT, since ASSERT cannot be used in a function that returns a value; after a failure the
// caller still gets the JSON. An unreadable archive gives an "error" key and no "entries"; testzip
// names the first entry with a wrong CRC, or gives null.
Json describe_zip(const fs::path& archive) {
    ChildProcess python({"python3", "-c", ZIP_DESCRIBER, archive.string()});
    EXPECT_EQ(python.wait(std::chrono::seconds(60)), 0) << python.standard_error();
    const Json zip = Json::parse(python.standard_output());
    EXPECT_FALSE(zip.contains("error")) << zip.dump();
    EXPECT_TRUE(zip.value("bad", Json()).is_null()) << zip.dump();
    return zip;
}

std::vector<std::string> entry_names(const Json& zip) {
    std::vector<std::string> names;
    // A description without "entries" yields an empty list, so the caller's comparison fails with
    // a readable difference instead of an exception.
    for (const Json& entry : zip.value("entries", Json::array())) names.push_back(entry.at("name"));
    return names;
}

// Converts a file's modification time to the six numbers Python lists for a zip entry: year,
// month, day, hour, minute, second, in local time.
Json zip_time_of(const fs::path& file) {
    const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(file));
    const std::time_t seconds = std::chrono::system_clock::to_time_t(written);
    const std::tm local = viewer::local_time(seconds);
    // tm counts years from 1900 and months from 0. Zip times hold seconds in steps of two, so the
    // integer division rounds down: 37 / 2 * 2 gives 36.
    return Json::array({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec / 2 * 2});
}

// The files below `folder` whose names end in one of `endings` (any letter case), as paths below `base`.
void collect(const fs::path& base, const fs::path& folder, const std::vector<std::string>& endings,
             std::vector<std::string>& into) {
    // A folder the event lacks adds nothing, so callers can name optional folders without checking
    // first.
    if (!fs::is_directory(folder)) return;
    // Only files directly in the folder are taken, not those in its subfolders. The iteration
    // order is unspecified, so callers sort the result.
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        if (std::any_of(endings.begin(), endings.end(),
                        [&](const auto& e) { return viewer::ends_with_ignoring_case(name, e); })) {
            // generic_string writes forward slashes on every platform, as entry names in a zip use
            // them.
            into.push_back(fs::relative(entry.path(), base).generic_string());
        }
    }
}

// What the complete download takes from the database for one event, as package entry names, in the
// package's order: by path, segment by segment, each segment in lower case.
std::vector<std::string> expected_event_entries(const fs::path& remote_event, const std::string& event) {
    // Each folder has its own accepted endings, so files of other kinds in the database are left
    // out of the expectation. The third call looks at the event folder itself and finds only
    // workbooks at its top level.
    std::vector<std::string> paths;
    collect(remote_event, remote_event / "Stations", {".txt"}, paths);
    collect(remote_event, remote_event / "Estimated_shaking", {".jpg", ".jpeg", ".png"}, paths);
    collect(remote_event, remote_event, {".xlsx", ".xls"}, paths);
    for (const char* waveforms : {"RAN_unprocessed_waveforms", "INGV_processed_waveforms"}) {
        collect(remote_event, remote_event / waveforms, {".asc", ".txt", ".csv"}, paths);
    }
    // Comparing lists of segments differs from comparing whole strings: '-' sorts before '/', so
    // "a-b/x" comes before "a/x" as text, but as segments "a" is a prefix of "a-b" and "a/x" comes
    // first.
    auto key = [](const std::string& path) {
        std::vector<std::string> segments;
        std::size_t start = 0;
        // Each round takes the text between start and the next slash, then moves start past that
        // slash. For "Stations/A.txt" the loop adds "stations" and leaves start at 9.
        for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
            segments.push_back(viewer::to_lower_ascii(path.substr(start, slash - start)));
        }
        // What follows the last slash is the file name; a path without a slash becomes this single
        // segment.
        segments.push_back(viewer::to_lower_ascii(path.substr(start)));
        return segments;
    };
    std::sort(paths.begin(), paths.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
    for (auto& path : paths) path = event + "/" + path;
    return paths;
}

using Viewer = test_support::ViewerProcess;

void write_binary(const fs::path& path, const std::string& bytes) {
    test_support::write_text_file(path, bytes);
}

// Shares one generated database between the tests of the suite, as they only read it. Each test
// makes its own install folder, so no cache carries over from one to another.
class EventPackage : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        database_ = std::make_unique<TempDir>();
        test_support::generate_fixture_database(database_->path(), {"--small", "--awkward"});
    }
    // Releases the folder when the suite ends instead of leaving it to the destruction of statics
    // at program exit.
    static void TearDownTestSuite() { database_.reset(); }

    static const fs::path& database_root() { return database_->path(); }
    static fs::path records() { return database_root() / "3_Records"; }

    // An event of the database with waveform files and an event workbook.
    static std::string complete_event() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(records())) {
            const fs::path event = entry.path();
            // One of the two waveform folders is enough.
            const bool waveforms = fs::exists(event / "RAN_unprocessed_waveforms") ||
                                   fs::exists(event / "INGV_processed_waveforms");
            const bool workbook = fs::exists(event / (event.filename().string() + ".xlsx"));
            if (waveforms && workbook && fs::exists(event / "Stations"))
                names.push_back(event.filename().string());
        }
        // Directory order is unspecified; sorting makes each call choose the same event.
        std::sort(names.begin(), names.end());
        // An exception, because a fatal gtest assertion cannot leave a function that returns a
        // string.
        if (names.empty()) throw std::runtime_error("the generated database has no complete event");
        return names.front();
    }

  private:
    static inline std::unique_ptr<TempDir> database_;
};

TEST_F(EventPackage, OnlineEventHoldsTheCompleteDownloadInOrderThenTheCatalogue) {
    StaticHttpServer database(database_root());
    TempDir install;
    Viewer viewer(install.path(), database.base_url());
    const std::string event = complete_event();
    const fs::path cached_event = install / ".cache" / "events" / event;
    // Bookkeeping of the cache never goes into a package.
    test_support::write_text_file(cached_event / "download_finished.txt", "finished");
    // Planted in a folder whose files are packaged. The expected list is built from the database,
    // so this file would show up as an extra entry.
    test_support::write_text_file(cached_event / "Stations" / ".download-Ab12Cd.part", "half a file");

    const auto reply = viewer.get("/download-event/" + event);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body;
    EXPECT_EQ(reply->get_header_value("Content-Type"), "application/zip");
    const std::string disposition = reply->get_header_value("Content-Disposition");
    EXPECT_TRUE(disposition.starts_with("attachment;")) << disposition;
    EXPECT_NE(disposition.find("filename=\"" + event + ".zip\""), std::string::npos) << disposition;

    const fs::path package = install / ".cache" / "downloads" / (event + ".zip");
    // The reply and the file on disk are the same bytes, so the checks below can read the file.
    EXPECT_EQ(test_support::read_text_file(package), reply->body);
    const Json zip = describe_zip(package);
    std::vector<std::string> expected = expected_event_entries(records() / event, event);
    // Guards against a comparison that passes because the fixture has next to nothing to package.
    ASSERT_GT(expected.size(), 5u);
    // Added after sorting, since the catalogue comes last; by name, "1_Earthquakes" would sort
    // ahead of an event folder starting with "20".
    expected.push_back(CATALOGUE_ENTRY);
    EXPECT_EQ(entry_names(zip), expected);
    for (const Json& entry : zip.at("entries")) {
        const std::string name = entry.at("name");
        SCOPED_TRACE(name);
        // Entry names already start with the event's folder, so they can be appended directly to
        // the events folder of the cache.
        const fs::path source = name == CATALOGUE_ENTRY ? install / ".cache" / "catalogue" / WORKBOOK
                                                        : install / ".cache" / "events" / name;
        EXPECT_EQ(entry.at("method"), 8);  // deflate
        EXPECT_EQ(entry.at("time"), zip_time_of(source));
        EXPECT_EQ(entry.at("size"), fs::file_size(source));
        // With the size check above, this ties the packaged size to the database's file and not
        // just to the cached copy.
        const fs::path remote =
            name == CATALOGUE_ENTRY ? database_root() / "1_Earthquakes" / WORKBOOK : records() / name;
        EXPECT_EQ(fs::file_size(remote), fs::file_size(source));
    }

    // Asked again with nothing changed: the same entries, the package replaced, nothing else left behind.
    const auto again = viewer.get("/download-event/" + event);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->status, 200);
    EXPECT_EQ(entry_names(describe_zip(package)), expected);
    // A default-constructed iterator marks the end, so this counts the folder's contents: the
    // package alone, with no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(package.parent_path()), {}), 1);
}

TEST_F(EventPackage, SimultaneousRequestsGiveTwoValidPackages) {
    StaticHttpServer database(database_root());
    TempDir install;
    Viewer viewer(install.path(), database.base_url());
    const std::string event = complete_event();

    std::string bodies[2];
    // A request without a reply leaves its status at 0, which fails the check for 200 after the
    // threads are joined.
    int statuses[2] = {0, 0};
    std::vector<std::thread> requests;
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // only its own slot, so no lock is needed.
        requests.emplace_back([&, i] {
            const auto reply = viewer.get("/download-event/" + event);
            if (reply) {
                statuses[i] = reply->status;
                bodies[i] = reply->body;
            }
        });
    }
    // The slots may be read only once both threads have ended.
    for (auto& request : requests) request.join();

    std::vector<std::string> expected = expected_event_entries(records() / event, event);
    expected.push_back(CATALOGUE_ENTRY);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(statuses[i], 200) << bodies[i];
        // Both requests share one package path on disk, so each received body is saved separately
        // and checked on its own.
        const fs::path copy = install / ("received_" + std::to_string(i) + ".zip");
        write_binary(copy, bodies[i]);
        EXPECT_EQ(entry_names(describe_zip(copy)), expected);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(install / ".cache" / "downloads"), {}), 1);
}

TEST_F(EventPackage, OfflineTheCacheIsPackagedAndUnknownOrMalformedEventsAreNotFound) {
    TempDir install;
    const std::string event = complete_event();
    // What an ordinary download left: the station files and the catalogue, no waveforms, no event workbook.
    const fs::path cache = install / ".cache";
    // fs::copy does not create missing parent folders, so the event's folder must exist first.
    fs::create_directories(cache / "events" / event);
    fs::copy(records() / event / "Stations", cache / "events" / event / "Stations");
    fs::create_directories(cache / "catalogue");
    fs::copy_file(database_root() / "1_Earthquakes" / WORKBOOK, cache / "catalogue" / WORKBOOK);
    // Started once the cache is filled, with a database address that refuses connections, so the
    // package can come only from these files.
    Viewer viewer(install.path(), test_support::refusing_database_url());

    const auto reply = viewer.get("/download-event/" + event);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body;
    std::vector<std::string> expected;
    collect(records() / event, records() / event / "Stations", {""}, expected);
    // Comparing whole paths is enough here, as they all lie in the same Stations folder.
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return viewer::less_in_lower_case(a, b); });
    for (auto& name : expected) name = event + "/" + name;
    expected.push_back(CATALOGUE_ENTRY);
    const fs::path received = install / "received.zip";
    write_binary(received, reply->body);
    EXPECT_EQ(entry_names(describe_zip(received)), expected);

    // Without the catalogue, only its entry goes.
    fs::remove(cache / "catalogue" / WORKBOOK);
    const auto without_catalogue = viewer.get("/download-event/" + event);
    ASSERT_TRUE(without_catalogue);
    write_binary(received, without_catalogue->body);
    // The catalogue was the last name added, so removing the last leaves the station files.
    expected.pop_back();
    EXPECT_EQ(entry_names(describe_zip(received)), expected);

    // In turn: a word instead of a time, a month of one digit, a well-formed name that is not in
    // the cache, no name, and a further path segment.
    for (const char* path : {"/download-event/latest", "/download-event/2024-5-20_18-10-00_UTC",
                             "/download-event/2020-01-01_00-00-00_UTC", "/download-event/",
                             "/download-event/2020-01-01_00-00-00_UTC/x"}) {
        SCOPED_TRACE(path);
        const auto missing = viewer.get(path);
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->status, 404);
    }
    // The well-formed but unknown name must not leave an empty package behind either.
    EXPECT_FALSE(fs::exists(cache / "downloads" / "2020-01-01_00-00-00_UTC.zip"));
}

// Needs no generated database, hence no fixture: the papers are read from the install folder, and
// the refusing address shows that they open without a connection.
TEST(ReferencePapers, OpenInlineAsPdfAndUnknownOrMissingOnesAreNotFound) {
    TempDir install;
    Viewer viewer(install.path(), test_support::refusing_database_url());
    const auto papers = app::reference_papers();
    // Fatal on a mismatch, because papers[0] is used after the loop.
    ASSERT_EQ(papers.size(), 2u);
    for (const auto& paper : papers) {
        SCOPED_TRACE(std::string(paper.id));
        const auto reply = viewer.get(app::reference_paper_path(paper));
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200);
        EXPECT_EQ(reply->get_header_value("Content-Type"), "application/pdf");
        const std::string disposition = reply->get_header_value("Content-Disposition");
        EXPECT_TRUE(disposition.starts_with("inline;")) << disposition;
        EXPECT_NE(disposition.find("filename=\"" + std::string(paper.file_name) + "\""), std::string::npos);
        EXPECT_TRUE(reply->body.starts_with("%PDF-"));
        EXPECT_EQ(reply->body,
                  test_support::read_text_file(install / "assets" / "references" / paper.file_name));
    }

    // Removed while the viewer runs: the first path below is still that of a listed paper, but its
    // file is gone, and the answer must be 404 as for the ids that match no paper.
    fs::remove(install / "assets" / "references" / papers[0].file_name);
    for (const std::string path :
         {app::reference_paper_path(papers[0]), std::string("/reference-paper/unknown"),
          std::string("/reference-paper/"), std::string("/reference-paper/VENTI2024")}) {
        SCOPED_TRACE(path);
        const auto reply = viewer.get(path);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 404);
    }
}

}  // namespace
