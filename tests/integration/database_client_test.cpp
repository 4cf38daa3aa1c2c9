// The database client against a generated records database behind an independent HTTP server
// (python3 -m http.server), and against servers that fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "common/event_id.h"
#include "common/text.h"
#include "data_service/catalogue.h"
#include "data_service/database_urls.h"
#include "data_service/disk_cache.h"
#include "data_service/http_client.h"
#include "data_service/listings.h"
#include "support/fixture_database.h"
#include "support/scripted_http_server.h"
#include "support/static_http_server.h"
#include "support/temp_dir.h"
#include "xlsx/workbook.h"

namespace {

using namespace data_service;
using test_support::TempDir;
using ::testing::HasSubstr;

namespace fs = std::filesystem;

// Returns the text of the viewer::Error that the action throws, for the caller to match. If
// nothing is thrown, the test is marked as failed but goes on with an empty string, so a caller's
// match on expected text fails too. Exceptions of other types are not caught here and pass through
// to the test.
std::string thrown_message(const std::function<void()>& action) {
    try {
        action();
    } catch (const viewer::Error& error) {
        return error.what();
    }
    ADD_FAILURE() << "no viewer::Error was thrown";
    return {};
}

// The file names of a folder as the listing server orders them (by lower-case name).
std::vector<std::string> listed_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives names in no fixed order, so they are sorted here. Comparing
    // lower-case forms puts "a.png" before "B.png", where plain byte order would put the capital
    // first.
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        return viewer::to_lower_ascii(a) < viewer::to_lower_ascii(b);
    });
    return names;
}

// One generated database and one server are shared by all tests of the suite, since the tests only
// read them. What differs per test is the cache folder, along with the client's base URL, which
// SetUp points back at the shared server.
class DatabaseClient : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        database_ = std::make_unique<TempDir>();
        test_support::generate_fixture_database(database_->path(), {"--small", "--awkward"});
        // The server comes last because it serves the folder that the generator has just filled.
        server_ = std::make_unique<test_support::StaticHttpServer>(database_->path());
    }
    static void TearDownTestSuite() {
        // Reverse order of the set-up: the server goes before the folder it serves.
        server_.reset();
        database_.reset();
    }
    void SetUp() override {
        // The base URL is state held by the client, not an argument of its calls, and some tests
        // point it at another server or a wrong root. Setting it before each test keeps them
        // independent of the order they run in.
        set_base_url(server_->base_url());
        reset_catalogue_refresh_record();
    }

    static fs::path root() { return database_->path(); }
    // The expected event list, read straight from disk so that it does not depend on the client
    // under test. Plain files, and folders whose names are not event identifiers, are left out.
    static std::vector<std::string> remote_event_folders() {
        std::vector<std::string> events;
        for (const auto& entry : fs::directory_iterator(root() / "3_Records")) {
            const auto name = entry.path().filename().string();
            if (entry.is_directory() && viewer::is_event_identifier(name)) events.push_back(name);
        }
        // Identifiers start with the date, year first, so descending text order is newest first.
        std::sort(events.begin(), events.end(), std::greater<>());
        return events;
    }

    // GoogleTest builds a new fixture object for each test, so each one starts with its own cache
    // folder.
    TempDir cache_;
    static inline std::unique_ptr<TempDir> database_;
    static inline std::unique_ptr<test_support::StaticHttpServer> server_;
};

TEST_F(DatabaseClient, ListsTheRemoteEventsNewestFirst) {
    const auto expected = remote_event_folders();
    // With fewer than two events the comparison below could not show anything about order.
    ASSERT_GE(expected.size(), 2u);
    EXPECT_EQ(list_remote_events(), expected);
}

TEST_F(DatabaseClient, ListsTheEnvelopesWithLabelsAndWorkingUrls) {
    const EnvelopeMaps maps = list_shakemap_envelopes();
    const std::set<std::string> ordinate_labels{"PGA", "Sa(0.3 s)", "Sa(1 s)"};
    const struct {
        const char* folder;
        const std::vector<EnvelopeMap>& list;
    } directions[] = {{"Horizontal", maps.horizontal}, {"Vertical", maps.vertical}};
    for (const auto& direction : directions) {
        SCOPED_TRACE(direction.folder);
        const fs::path folder = root() / "2_ShakeMap_Envelopes" / direction.folder;
        std::vector<std::string> images;
        for (const auto& name : listed_names(folder)) {
            // Only the extension test uses the lower-case form; the list keeps the name as it is
            // on disk, because the URL and the file path below are built from it.
            const auto lower = viewer::to_lower_ascii(name);
            if (lower.ends_with(".png") || lower.ends_with(".jpg") || lower.ends_with(".jpeg"))
                images.push_back(name);
        }
        // This must stop the test on a mismatch, because the loop below uses one index for both
        // lists.
        ASSERT_EQ(direction.list.size(), images.size());
        std::set<std::string> labels;
        for (std::size_t i = 0; i < images.size(); ++i) {
            const auto& map = direction.list[i];
            EXPECT_EQ(map.url,
                      server_->base_url() + "2_ShakeMap_Envelopes/" + direction.folder + "/" + images[i]);
            // Every image comes back whole through the client.
            EXPECT_EQ(request(map.url), test_support::read_text_file(folder / images[i]));
            // Cuts at the last dot only, so "a.b.png" gives "a.b". That stem is the label expected
            // of an image that has none of the three ordinate labels.
            const auto stem = images[i].substr(0, images[i].rfind('.'));
            EXPECT_TRUE(ordinate_labels.count(map.label) == 1 || map.label == stem) << map.label;
            labels.insert(map.label);
        }
        // The labels are in a set, so a count of 1 means that at least one image carried the
        // label, not that exactly one did.
        for (const auto& label : ordinate_labels) EXPECT_EQ(labels.count(label), 1u) << label;
    }
}

TEST_F(DatabaseClient, RefreshesTheCatalogueAndReadsItsMagnitudes) {
    const fs::path served = root() / "1_Earthquakes" / WORKBOOK_FILE_NAME;
    const fs::path workbook = prepare_catalogue(cache_.path());
    EXPECT_EQ(workbook, cache_.path() / "catalogue" / WORKBOOK_FILE_NAME);
    EXPECT_EQ(test_support::read_text_file(workbook), test_support::read_text_file(served));
    // The workbook is the only entry in its folder, so the download left no temporary or partial
    // file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(workbook.parent_path()), fs::directory_iterator()), 1);

    const auto magnitudes = catalogue_event_magnitudes(workbook);
    const auto remote = remote_event_folders();
    std::vector<std::string> sheet_events;
    // The expected events come from the served workbook's own sheet names, not from the cached
    // copy the client read.
    const auto served_workbook = xlsx::Workbook::open_file(served);
    for (const auto& name : served_workbook.sheet_names()) {
        if (viewer::is_event_identifier(name)) sheet_events.push_back(name);
    }
    ASSERT_EQ(magnitudes.size(), sheet_events.size());
    for (std::size_t i = 0; i < magnitudes.size(); ++i) {
        SCOPED_TRACE(magnitudes[i].first);
        EXPECT_EQ(magnitudes[i].first, sheet_events[i]);  // in sheet order
        EXPECT_GT(magnitudes[i].second, 0.0);
        EXPECT_LT(magnitudes[i].second, 10.0);
        // Each catalogued event must have a record folder. The reverse does not hold, as the next
        // block uses.
        EXPECT_NE(std::find(remote.begin(), remote.end(), magnitudes[i].first), remote.end());
    }

    // The awkward database holds an event that the catalogue lacks: asking for it downloads again and
    // fails with the system's message, leaving the cached copy as it was.
    std::string uncatalogued;
    // The loop has no break, so the last match stays: the oldest such event, as the list runs
    // newest first.
    for (const auto& event : remote) {
        if (!find_magnitude(magnitudes, event)) uncatalogued = event;
    }
    ASSERT_FALSE(uncatalogued.empty());
    EXPECT_EQ(
        thrown_message([&] { prepare_catalogue(cache_.path(), CatalogueRefresh::IfStale, uncatalogued); }),
        "The online catalogue does not yet contain " + uncatalogued + ".");
    EXPECT_EQ(test_support::read_text_file(workbook), test_support::read_text_file(served));
    // With the same refresh mode, an event that the catalogue does contain gives the cached path
    // and no error.
    EXPECT_EQ(prepare_catalogue(cache_.path(), CatalogueRefresh::IfStale, sheet_events.front()), workbook);
}

TEST_F(DatabaseClient, ACachedEventWithItsCatalogueIsListedOffline) {
    prepare_catalogue(cache_.path());
    const auto event = remote_event_folders().front();
    const auto station_files = listed_names(root() / "3_Records" / event / "Stations");
    ASSERT_FALSE(station_files.empty());
    const auto paths = cached_event_paths(event, cache_.path());
    // copy_file does not create missing folders, so the station folder has to exist first. A
    // single station file, next to the catalogue, is enough for the event to be listed.
    fs::create_directories(paths.folder / "Stations");
    fs::copy_file(root() / "3_Records" / event / "Stations" / station_files.front(),
                  paths.folder / "Stations" / station_files.front());
    EXPECT_EQ(list_cached_events(cache_.path()), std::vector<std::string>{event});
}

TEST_F(DatabaseClient, AStoppedServerFailsEveryOperationAndKeepsTheCache) {
    prepare_catalogue(cache_.path());
    const auto before = test_support::read_text_file(cached_workbook_path(cache_.path()));

    // A second server on the same folder, so that stopping it leaves the shared one running for
    // the other tests.
    test_support::StaticHttpServer stopped(root());
    set_base_url(stopped.base_url());
    // Shows that this server did answer, so the failures below come from stopping it.
    ASSERT_EQ(list_remote_events(), remote_event_folders());
    stopped.stop();
    for (const auto& operation :
         std::vector<std::function<void()>>{[] { list_remote_events(); }, [] { list_shakemap_envelopes(); },
                                            [&] { prepare_catalogue(cache_.path()); }}) {
        EXPECT_THAT(thrown_message(operation), HasSubstr("cannot connect to the server"));
    }
    EXPECT_EQ(test_support::read_text_file(cached_workbook_path(cache_.path())), before);
}

TEST_F(DatabaseClient, AWrongRootAnswersNotFound) {
    set_base_url(server_->base_url() + "no-such-root/");
    for (const auto& operation :
         std::vector<std::function<void()>>{[] { list_remote_events(); }, [] { list_shakemap_envelopes(); },
                                            [&] { prepare_catalogue(cache_.path()); }}) {
        const auto message = thrown_message(operation);
        EXPECT_THAT(message, HasSubstr("HTTP status 404"));
        EXPECT_THAT(message, HasSubstr("no-such-root/"));
    }
    EXPECT_FALSE(fs::exists(cached_workbook_path(cache_.path())));
}

TEST_F(DatabaseClient, FailingAndSlowServersAreErrorsNotHangs) {
    // Written by the test and read by the server's handler. It is declared before the server so
    // that it outlives it.
    std::atomic<bool> release{false};
    test_support::ScriptedHttpServer failing(
        [&](const httplib::Request& request, httplib::Response& response) {
            response.set_header("Connection", "close");
            if (request.path.starts_with("/slow/")) {
                // Waits at most 2000 times 10 ms, about 20 seconds, far beyond the client's limit
                // of 1 second set below, and ends early once the test sets the flag.
                for (int i = 0; i < 2000 && !release.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            response.status = 500;
            response.set_content("internal error", "text/plain");
        });
    // SetUp does not restore these options, so the test saves them and puts them back itself.
    const auto saved = request_options();
    set_request_options(HttpOptions{.timeout_seconds = 1, .minimum_rate_window_seconds = 1});

    set_base_url(failing.base_url());
    EXPECT_THAT(thrown_message([] { list_remote_events(); }), HasSubstr("HTTP status 500"));
    EXPECT_THAT(thrown_message([&] { prepare_catalogue(cache_.path()); }), HasSubstr("HTTP status 500"));
    set_base_url(failing.base_url() + "slow/");
    EXPECT_THAT(thrown_message([] { list_remote_events(); }), HasSubstr("did not answer within 1 second"));
    EXPECT_THAT(thrown_message([&] { prepare_catalogue(cache_.path()); }), HasSubstr("did not answer"));

    // Lets handlers that are still waiting finish now, before the server is destroyed at the end
    // of the test.
    release = true;
    set_request_options(saved);
    // None of the failed downloads left even an empty catalogue folder behind.
    EXPECT_FALSE(fs::exists(cache_.path() / "catalogue"));
}

}  // namespace
