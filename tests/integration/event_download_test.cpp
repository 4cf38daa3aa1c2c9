// Downloads events from a generated records database served by an independent HTTP server
// (python3 -m http.server), and checks what lands in the disk cache.
#include "data_service/event_download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/event_id.h"
#include "common/text.h"
#include "data_service/catalogue.h"
#include "data_service/database_urls.h"
#include "data_service/disk_cache.h"
#include "data_service/event_loader.h"
#include "support/file_identity.h"
#include "support/fixture_database.h"
#include "support/static_http_server.h"
#include "support/temp_dir.h"
#include "xlsx/workbook.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_text_file;
using test_support::StaticHttpServer;
using test_support::TempDir;
using test_support::write_text_file;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

using Reports = std::vector<std::pair<int, std::string>>;

// Compares what an event download writes to disk with the generated server folder it came from,
// and also checks progress percentages, error texts and which files a repeated download leaves
// alone. One suite works on whole generated events; the other builds a one-event database file by
// file and gives it its own server. Static fixture state holds the generated database, its server
// and the event names, while the cache folder belongs to a single test. The base URL and the
// refresh record live outside the fixture, so both are set again before a test body runs.
const std::string WORKBOOK_PATH = "1_Earthquakes/" + std::string(data_service::WORKBOOK_FILE_NAME);

// The comparison ignores case, so REC.TXT matches .txt. An empty list of endings matches nothing,
// which is how files_below switches a folder off.
bool ends_with_one_of(const fs::path& file, const std::vector<std::string>& endings) {
    return std::any_of(endings.begin(), endings.end(), [&](const std::string& ending) {
        return viewer::ends_with_ignoring_case(file.filename().string(), ending);
    });
}

// Every file below `root` (recursively) whose name has one of the endings its folder is fetched with,
// as path relative to `root` with its content.
using Tree = std::map<std::string, std::string>;
Tree files_below(const fs::path& root, bool complete) {
    // Keys are parent folders relative to the root. A file whose folder has no entry here stays
    // out of the tree. With complete false, the waveform folders and the event workbooks get empty
    // lists, so an expected tree built that way holds station files and maps only.
    const std::map<std::string, std::vector<std::string>> endings = {
        {"Stations", {".txt"}},
        {"Estimated_shaking", {".jpg", ".jpeg", ".png"}},
        {"RAN_unprocessed_waveforms",
         complete ? std::vector<std::string>{".asc", ".txt", ".csv"} : std::vector<std::string>{}},
        {"INGV_processed_waveforms",
         complete ? std::vector<std::string>{".asc", ".txt", ".csv"} : std::vector<std::string>{}},
        {".", complete ? std::vector<std::string>{".xlsx", ".xls"} : std::vector<std::string>{}},
    };
    Tree tree;
    // The directory iterator throws on a missing folder; a root that was not created counts as an
    // empty tree instead.
    if (!fs::exists(root)) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = fs::relative(entry.path(), root);
        // A file directly in the root has an empty parent path, which the table spells as ".";
        // Stations/AAA.txt gives Stations.
        const std::string folder = relative.has_parent_path() ? relative.parent_path().string() : ".";
        const auto rule = endings.find(folder);
        if (rule != endings.end() && ends_with_one_of(relative, rule->second)) {
            tree[relative.string()] = read_text_file(entry.path());
        }
    }
    return tree;
}

// Looks at direct subfolders and includes empty ones, which a tree of files cannot show. The names
// are sorted because directory iteration has no defined order.
std::vector<std::string> folders_below(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root)) {
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Files that an interrupted write would leave behind: anything not named like a fetched file.
std::vector<std::string> stray_files(const fs::path& root) {
    std::vector<std::string> stray;
    // The test is by name: a regular file counts when its name begins with a dot or ends in .part,
    // whatever folder it is in.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && (name.starts_with(".") || name.ends_with(".part")))
            stray.push_back(name);
    }
    return stray;
}

class GeneratedDatabase : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // SmallDatabase inherits this function and the static members, so it runs once for that
        // suite too. Without clearing, the names of the first run would be listed twice.
        catalogued_.clear();
        uncatalogued_.clear();
        database_ = new TempDir;
        test_support::generate_fixture_database(database_->path(), {"--small", "--awkward", "--seed", "7"});
        server_ = new StaticHttpServer(database_->path());
        // The sheets of the general workbook decide which list an event goes to: a record folder
        // with a sheet of its own name can be downloaded, one without must be refused.
        const auto catalogue = xlsx::Workbook::open_file(database_->path() / WORKBOOK_PATH);
        for (const auto& entry : fs::directory_iterator(database_->path() / "3_Records")) {
            const std::string name = entry.path().filename().string();
            if (!viewer::is_event_identifier(name)) continue;
            (catalogue.has_sheet(name) ? catalogued_ : uncatalogued_).push_back(name);
        }
        // Sorting through reverse iterators gives descending names. OrdinaryDownload compares this
        // order directly with list_cached_events, and SmallDatabase takes the first entry as its
        // event.
        std::sort(catalogued_.rbegin(), catalogued_.rend());
    }
    static void TearDownTestSuite() {
        // The server goes first because it serves files out of the directory that the database
        // object owns.
        delete server_;
        delete database_;
        server_ = nullptr;
        database_ = nullptr;
    }
    void SetUp() override {
        // With no catalogued event the loops over catalogued_ would pass without checking
        // anything.
        ASSERT_FALSE(catalogued_.empty());
        // A SmallDatabase test points the base URL at its own server, which ends with that test,
        // so the shared address has to be restored here.
        data_service::set_base_url(server_->base_url());
        data_service::reset_catalogue_refresh_record();
    }
    static fs::path remote_event(const std::string& event) { return database_->path() / "3_Records" / event; }

    static TempDir* database_;
    static StaticHttpServer* server_;
    static std::vector<std::string> catalogued_;
    static std::vector<std::string> uncatalogued_;
    TempDir cache_;
};

TempDir* GeneratedDatabase::database_ = nullptr;
StaticHttpServer* GeneratedDatabase::server_ = nullptr;
std::vector<std::string> GeneratedDatabase::catalogued_;
std::vector<std::string> GeneratedDatabase::uncatalogued_;

TEST_F(GeneratedDatabase, OrdinaryDownloadFillsTheCacheLayoutAndTheEventLoads) {
    for (const auto& event : catalogued_) {
        SCOPED_TRACE(event);
        const auto paths = data_service::prepare_remote_event(event, cache_.path());
        EXPECT_EQ(paths, data_service::cached_event_paths(event, cache_.path()));
        EXPECT_EQ(read_text_file(paths.workbook), read_text_file(database_->path() / WORKBOOK_PATH));

        // Station files (names with spaces and upper-case endings included) and maps arrive byte for
        // byte; the waveform folders exist, empty; the event workbooks stay on the server.
        const Tree expected = files_below(remote_event(event), false);
        // The cache is read with the wide filter and the server with the narrow one. A waveform
        // file or event workbook fetched by mistake would therefore appear as an extra entry and
        // fail the comparison.
        EXPECT_EQ(files_below(paths.folder, true), expected);
        // Folders are compared separately, since the empty waveform folders leave no trace in the
        // file trees.
        EXPECT_EQ(folders_below(paths.folder), folders_below(remote_event(event)));
        for (const char* waveforms : {"RAN_unprocessed_waveforms", "INGV_processed_waveforms"}) {
            if (fs::exists(paths.folder / waveforms)) {
                EXPECT_TRUE(fs::is_empty(paths.folder / waveforms));
            }
        }

        const auto loaded = data_service::load_event(paths.folder, paths.workbook);
        EXPECT_EQ(loaded->name, event);
        EXPECT_FALSE(loaded->stations.empty());
        // No waveform file has been fetched at this point, so the source has to follow from the
        // folders alone. RAN wins whenever its folder exists, even if the INGV folder is there as
        // well.
        EXPECT_EQ(loaded->source, fs::exists(remote_event(event) / "RAN_unprocessed_waveforms")
                                      ? data_service::RAN_SOURCE
                                      : data_service::INGV_SOURCE);
    }
    // The whole list is compared, so an additional cached event or another order than newest name
    // first fails too.
    EXPECT_EQ(data_service::list_cached_events(cache_.path()), catalogued_);

    for (const auto& event : uncatalogued_) {
        try {
            data_service::prepare_remote_event(event, cache_.path());
            ADD_FAILURE() << event << " downloaded without a catalogue sheet";
        } catch (const viewer::Error& error) {
            EXPECT_EQ(error.what(), "The online catalogue does not yet contain " + event + ".");
        }
        // The refusal has to come before the event folder is made; a leftover folder could later
        // pass for a cached event.
        EXPECT_FALSE(fs::exists(cache_ / "events" / event));
    }
}

TEST_F(GeneratedDatabase, CompleteDownloadAddsWorkbooksAndWaveformFiles) {
    for (const auto& event : catalogued_) {
        SCOPED_TRACE(event);
        const auto paths = data_service::prepare_complete_remote_event(event, cache_.path());
        const Tree expected = files_below(remote_event(event), true);
        // Makes sure the server side really holds an event workbook. If it held none, the equality
        // below would say nothing about workbooks being downloaded.
        EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                                [](const auto& file) { return file.first.ends_with(".xlsx"); }));
        EXPECT_EQ(files_below(paths.folder, true), expected);
        EXPECT_THAT(stray_files(paths.folder), testing::IsEmpty());
    }
}

// A small database of one event with exactly the files a test needs, served on its own.
class SmallDatabase : public GeneratedDatabase {
  protected:
    // The base SetUp runs first because the event name comes from the shared list. The real
    // general workbook is copied so that the chosen event has its catalogue sheet; without one the
    // download would be refused before any event file is requested.
    void SetUp() override {
        GeneratedDatabase::SetUp();
        event_ = catalogued_.front();
        fs::create_directories((root_ / WORKBOOK_PATH).parent_path());
        fs::copy_file(database_->path() / WORKBOOK_PATH, root_ / WORKBOOK_PATH);
    }
    fs::path remote(const std::string& relative) const { return root_ / "3_Records" / event_ / relative; }
    // Until this is called the base URL still points at the shared generated database, so a test
    // calls it before its first download. Files changed in root_ afterwards are still seen by the
    // same server.
    void serve() {
        small_server_ = std::make_unique<StaticHttpServer>(root_.path());
        data_service::set_base_url(small_server_->base_url());
    }
    fs::path cached(const std::string& relative) const { return cache_ / "events" / event_ / relative; }
    // The callback holds a pointer to the fixture and appends to reports_, so it must not outlive
    // the test. Clear reports_ between downloads to compare a single run.
    data_service::ProgressCallback recorder() {
        return [this](int percent, const std::string& stage) { reports_.emplace_back(percent, stage); };
    }

    // Declared before small_server_, so the server is destroyed before the directory it serves.
    TempDir root_;
    std::string event_;
    std::unique_ptr<StaticHttpServer> small_server_;
    Reports reports_;
};

TEST_F(SmallDatabase, ReportsProgressInWholeRoundedPercentages) {
    for (const char* name : {"AAA.txt", "AAA_SA.txt"})
        write_text_file(remote("Stations/" + std::string(name)), "1\n");
    for (const char* name : {"m1.jpg", "m2.png"})
        write_text_file(remote("Estimated_shaking/" + std::string(name)), "i");
    // notes.pdf does not have an ending this folder is fetched with. It is neither downloaded nor
    // counted, which leaves three files and steps of 12 / 3 = 4 percent.
    for (const char* name : {"a.asc", "b.txt", "c.csv", "notes.pdf"}) {
        write_text_file(remote("INGV_processed_waveforms/" + std::string(name)), "w");
    }
    for (int i = 1; i <= 8; ++i)
        write_text_file(remote("RAN_unprocessed_waveforms/r" + std::to_string(i) + ".asc"), "w");
    serve();

    data_service::prepare_complete_remote_event(event_, cache_.path(), recorder());
    const std::string s = "Downloading Stations";
    const std::string m = "Downloading Estimated_shaking";
    const std::string g = "Downloading INGV_processed_waveforms";
    const std::string r = "Downloading RAN_unprocessed_waveforms";
    // Stations run from 25 to 62, maps from 65 to 78, and both waveform folders from 84 to 96, so
    // the value drops back to 84 when RAN starts. Halves round to the even neighbour: one of two
    // stations is 37 / 2 = 18.5, taken as 18, giving 43. With eight RAN files, three give 4.5,
    // taken as 4 and reported as 88, while five give 7.5, taken as 8 and reported as 92.
    EXPECT_THAT(reports_, ElementsAreArray(Reports{{12, "Downloading the general catalogue"},
                                                   {25, "Downloading station records and spectra"},
                                                   {43, s},
                                                   {62, s},
                                                   {65, "Downloading estimated shaking maps"},
                                                   {71, m},
                                                   {78, m},
                                                   {80, "Downloading the event workbook"},
                                                   {84, g},
                                                   {88, g},
                                                   {92, g},
                                                   {96, g},
                                                   {84, r},
                                                   {86, r},
                                                   {87, r},
                                                   {88, r},
                                                   {90, r},
                                                   {92, r},
                                                   {93, r},
                                                   {94, r},
                                                   {96, r}}));
    EXPECT_FALSE(fs::exists(cached("INGV_processed_waveforms/notes.pdf")));

    // An event already in the cache costs the listings only, and reports every step again.
    const Reports first = reports_;
    // Together with the equal reports, an unchanged write time shows that the second run counts
    // the cached file as done without writing it again.
    const auto before = fs::last_write_time(cached("Stations/AAA.txt"));
    reports_.clear();
    data_service::prepare_complete_remote_event(event_, cache_.path(), recorder());
    EXPECT_EQ(reports_, first);
    EXPECT_EQ(fs::last_write_time(cached("Stations/AAA.txt")), before);
}

TEST_F(SmallDatabase, ResumesAfterAFailureHalfwayAndFetchesEmptyFilesAgain) {
    write_text_file(remote("Stations/a.txt"), "1 2 3\n");
    write_text_file(remote("Stations/a_SA.txt"), "0.1 1 2 3\n");
    write_text_file(remote("Stations/c.txt"), "7 8 9\n");
    // Listed but not there: the server answers 404 for it, as a file removed during a download would.
    std::error_code no_link;
    // gone.txt is not created, so the link shows up in the directory listing but cannot be opened.
    fs::create_symlink(remote("Stations/gone.txt"), remote("Stations/b.txt"), no_link);
    if (no_link) {
        GTEST_SKIP()
            << "a listed file the server cannot send is made as a dangling symbolic link, which this "
               "system's library cannot create: "
            << no_link.message();
    }
    serve();

    try {
        data_service::prepare_remote_event(event_, cache_.path(), recorder());
        ADD_FAILURE() << "no error";
    } catch (const viewer::Error& error) {
        EXPECT_THAT(error.what(), HasSubstr("b.txt"));
    }
    // The files travel side by side and the failure cancels the transfers still running, so any of the
    // others may or may not be in place; there is one report for each file in place: after k of the four
    // listed, 25 + R(37 * k / 4), that is 34, 43, 53.
    EXPECT_THAT(folders_below(cached("")), ElementsAre("Stations"));
    // Read with the wide filter, so the count below covers whatever arrived: any of a.txt,
    // a_SA.txt and c.txt.
    const Tree arrived = files_below(cached(""), true);
    EXPECT_FALSE(arrived.contains("Stations/b.txt"));
    // Keys stop at three because b.txt cannot arrive. For two files, 37 * 2 / 4 = 18.5 rounds to
    // 18, hence 43.
    const std::map<std::size_t, int> last_report = {{1, 34}, {2, 43}, {3, 53}};
    if (arrived.empty()) {
        // The failure came before any file was in place: the last report is the one before the files.
        EXPECT_EQ(reports_.back().first, 25);
    } else {
        EXPECT_EQ(reports_.back().first, last_report.at(arrived.size()));
    }
    EXPECT_THAT(stray_files(cached("")), testing::IsEmpty());

    // The link must go first. Writing through it would create its target, gone.txt, and leave
    // b.txt a link.
    fs::remove(remote("Stations/b.txt"));
    write_text_file(remote("Stations/b.txt"), "4 5 6\n");
    // Files in place stay as they are: the resumed download neither fetches nor rewrites them.
    std::map<std::string, std::uint64_t> in_place;
    // Equal content would not reveal a file that was fetched again with the same text, so the
    // identity is remembered instead.
    for (const auto& [name, content] : arrived) in_place[name] = test_support::file_identity(cached(name));
    data_service::prepare_remote_event(event_, cache_.path());
    EXPECT_EQ(files_below(cached(""), true), files_below(remote(""), false));
    for (const auto& [name, identity] : in_place) {
        EXPECT_EQ(test_support::file_identity(cached(name)), identity) << name;
    }
    // Taken after the resumed download, because a.txt may not have been in place after the failed
    // one.
    const std::uint64_t kept = test_support::file_identity(cached("Stations/a.txt"));

    // A file of zero bytes counts as not downloaded, so c.txt is fetched again while a.txt, which
    // has content, keeps its identity.
    fs::resize_file(cached("Stations/c.txt"), 0);
    data_service::prepare_remote_event(event_, cache_.path());
    EXPECT_EQ(read_text_file(cached("Stations/c.txt")), "7 8 9\n");
    EXPECT_EQ(test_support::file_identity(cached("Stations/a.txt")), kept);
}

TEST_F(SmallDatabase, AnUnreachableDatabaseLeavesTheCacheAsItWas) {
    write_text_file(remote("Stations/a.txt"), "1 2 3\n");
    write_text_file(remote("Estimated_shaking/m.png"), "png");
    serve();
    data_service::prepare_remote_event(event_, cache_.path());
    const Tree before = files_below(cache_.path(), true);

    small_server_->stop();
    // The event is fully cached, yet the call still throws: preparing a remote event does not fall
    // back to the disk copy. That choice is left to the caller.
    EXPECT_THROW(data_service::prepare_remote_event(event_, cache_.path()), viewer::Error);
    data_service::reset_catalogue_refresh_record();
    EXPECT_THROW(data_service::prepare_complete_remote_event(event_, cache_.path()), viewer::Error);
    EXPECT_EQ(files_below(cache_.path(), true), before);
    EXPECT_TRUE(fs::is_regular_file(cache_ / "catalogue" / data_service::WORKBOOK_FILE_NAME));
}

}  // namespace
