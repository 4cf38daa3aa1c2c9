/*
 * Runs startup discovery against local HTTP servers and temporary cache folders and checks the
 * state it fills in: events, status text, magnitudes and envelope maps. A test sets up a scripted
 * server or a refusing address, fills a Cache, runs discovery and compares the returned state,
 * sometimes also the request counts or the time taken. The base URL and the request options belong
 * to the data service and outlast a test, so tests set the URL before discovering and put changed
 * options back. Handlers that stall watch a flag that the test raises once discovery has returned.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/startup/startup.h"
#include "data_service/catalogue.h"
#include "data_service/database_urls.h"
#include "data_service/disk_cache.h"
#include "data_service/http_client.h"
#include "support/child_process.h"
#include "support/refusing_port.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::ScriptedHttpServer;
using test_support::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

using Magnitudes = std::vector<std::pair<std::string, double>>;

// Written with a leading slash, as the server sees them in request.path. The base URL ends in a
// slash, so expected full URLs append the same path without its first character.
constexpr const char* WORKBOOK_PATH = "/1_Earthquakes/Orvala_Sendrin_2023-2026_largest_magnitude_events.xlsx";
constexpr const char* RECORDS_PATH = "/3_Records/";
constexpr const char* HORIZONTAL_PATH = "/2_ShakeMap_Envelopes/Horizontal/";
constexpr const char* VERTICAL_PATH = "/2_ShakeMap_Envelopes/Vertical/";

// The names are zero-padded from year down to second, so sorting them as text also sorts them by
// time.
constexpr const char* OLDEST = "2023-03-01_10-00-00_UTC";
constexpr const char* OLD = "2024-01-15_08-30-05_UTC";
constexpr const char* MIDDLE = "2024-05-20_01-02-03_UTC";
constexpr const char* RECENT = "2025-07-04_12-00-00_UTC";
constexpr const char* NEWEST = "2026-02-02_02-02-02_UTC";

// A catalogue workbook with one event sheet per entry, each holding its duration magnitude in row 2.
std::string workbook_bytes(const Magnitudes& magnitudes) {
    TempDir folder;
    const auto path = folder / "catalogue.xlsx";
    lxw_workbook* workbook = workbook_new(path.string().c_str());
    // This sheet is no event. The expected magnitudes have no entry for it, so the tests also show
    // that such sheets are skipped.
    lxw_worksheet* readme = workbook_add_worksheet(workbook, "readme");
    worksheet_write_string(readme, 0, 0, "Strong-motion catalogue", nullptr);
    for (const auto& [event, magnitude] : magnitudes) {
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, event.c_str());
        worksheet_write_string(sheet, 0, 0, "Station", nullptr);
        worksheet_write_string(sheet, 0, 1, "Duration Magnitude", nullptr);
        worksheet_write_string(sheet, 1, 0, "ST01", nullptr);
        // Indices count from zero: row 1, column 1 is cell B2, right below its header in B1.
        worksheet_write_number(sheet, 1, 1, magnitude, nullptr);
    }
    if (workbook_close(workbook) != LXW_NO_ERROR) throw std::runtime_error("cannot write the test workbook");
    return test_support::read_text_file(path);
}

std::string listing(const std::vector<std::string>& links) {
    // Imitates a web server's folder index, whose sort and parent links come before the entries
    // and must not be taken for events or maps.
    std::string page = "<html><body><a href=\"?C=N;O=D\">Name</a><a href=\"/parent/\">Parent</a>\n";
    for (const auto& link : links) page += "<a href=\"" + link + "\">" + link + "</a>\n";
    return page + "</body></html>";
}

// The remote database: every path answers as scripted, 404 otherwise; requests are counted by path.
class Database {
  public:
    Database()
        : server_([this](const httplib::Request& request, httplib::Response& response) {
              // Handlers run on the server's threads, possibly several at once, while the test
              // thread calls answer and requests; the lock covers both maps.
              std::lock_guard lock(mutex_);
              // Counted before the lookup, so a request that ends in 404 is counted too.
              ++requests_[request.path];
              // The client keeps connections open between requests; closing each one lets the
              // server stop at once at the end of a test.
              response.set_header("Connection", "close");
              const auto found = answers_.find(request.path);
              if (found == answers_.end()) {
                  response.status = 404;
                  return;
              }
              response.status = found->second.first;
              response.set_content(found->second.second, "application/octet-stream");
          }) {
        // From here on discovery talks to this server. A Database must therefore exist before
        // discover runs, and whichever URL is set last wins.
        data_service::set_base_url(server_.base_url());
        data_service::reset_catalogue_refresh_record();
    }

    // A later answer for the same path replaces the earlier one, so a test can call serve_complete
    // first and then make a single path fail.
    void answer(const std::string& path, std::string body, int status = 200) {
        std::lock_guard lock(mutex_);
        answers_[path] = {status, std::move(body)};
    }
    int requests(const std::string& path) {
        std::lock_guard lock(mutex_);
        // A path nobody asked for gives 0. The lookup inserts that zero, so the method cannot be
        // const.
        return requests_[path];
    }

    // A complete online database: catalogue, events (the middle one linked twice) and envelopes.
    void serve_complete(const std::string& workbook) {
        answer(WORKBOOK_PATH, workbook);
        // Four links of this page count as events: OLD, MIDDLE twice and NEWEST. The sort and
        // parent links, readme.txt and the name with the unpadded month are skipped.
        answer(RECORDS_PATH,
               listing({std::string(OLD) + "/", std::string(MIDDLE) + "/", std::string(MIDDLE) + "/",
                        std::string(NEWEST) + "/", "readme.txt", "2024-5-20_01-02-03_UTC/"}));
        // The map labels derive from the file names: Sa1s becomes "Sa(1 s)", and sa03s below, in
        // lower case, becomes "Sa(0.3 s)". notes.pdf gives no map, which leaves two horizontal
        // maps and one vertical.
        answer(HORIZONTAL_PATH, listing({"Envelope_PGA_h.png", "notes.pdf", "Envelope_Sa1s_h.jpeg"}));
        answer(VERTICAL_PATH, listing({"Envelope_sa03s_v.png"}));
    }

  private:
    std::mutex mutex_;
    std::map<std::string, std::pair<int, std::string>> answers_;
    std::map<std::string, int> requests_;
    // Declared last, so it is built after the mutex and maps its handler uses and, as members are
    // destroyed in reverse order, goes away before them.
    ScriptedHttpServer server_;
};

// A disk cache beside a pretend executable.
class Cache {
  public:
    const fs::path& root() const { return root_; }

    void add_workbook(const Magnitudes& magnitudes) {
        const auto path = data_service::cached_workbook_path(root_);
        fs::create_directories(path.parent_path());
        test_support::write_text_file(path, workbook_bytes(magnitudes));
    }
    void add_event(const std::string& event) {
        // One station file in the event's folder is enough for discovery to count the event as
        // cached.
        test_support::write_text_file(root_ / "events" / event / "Stations" / "ST01.txt",
                                      "0.0 0.1 0.2 0.3\n");
    }
    std::string workbook() const {
        return test_support::read_text_file(data_service::cached_workbook_path(root_));
    }

  private:
    TempDir folder_;
    // Nothing is created here yet: the .cache folder appears with the first add_workbook or
    // add_event, so a bare Cache stands for a first start.
    fs::path root_ = folder_ / ".cache";
};

app::StartupState discover(const Cache& cache) {
    // A fresh state for each run, with cache_location left at its default. The test of an
    // unwritable cache sets that field itself and calls run_startup_discovery directly.
    app::StartupState state;
    state.cache_root = cache.root();
    app::run_startup_discovery(state);
    return state;
}

const Magnitudes REMOTE_CATALOGUE = {{NEWEST, 4.4}, {MIDDLE, 3.0}, {OLD, 2.5}, {OLDEST, 3.25}};
// The dates run neither up nor down, so getting the magnitudes back in this order shows that they
// follow the sheets and are not sorted.
const Magnitudes CACHED_CATALOGUE = {{MIDDLE, 1.5}, {OLDEST, 1.75}, {RECENT, 2.0}};

TEST(StartupDiscovery, OnlineListsRemoteAndCachedEventsOnceNewestFirst) {
    Database database;
    const std::string remote_workbook = workbook_bytes(REMOTE_CATALOGUE);
    database.serve_complete(remote_workbook);
    Cache cache;
    cache.add_workbook(CACHED_CATALOGUE);
    cache.add_event(MIDDLE);  // also online
    cache.add_event(OLDEST);  // only in the cache
    cache.add_event(RECENT);  // only in the cache

    const auto state = discover(cache);

    EXPECT_THAT(state.cached_events, ElementsAre(RECENT, MIDDLE, OLDEST));
    // The listing gives NEWEST, MIDDLE and OLD, the cache RECENT, MIDDLE and OLDEST; merged
    // without repeats that makes five.
    EXPECT_THAT(state.initial_events, ElementsAre(NEWEST, RECENT, MIDDLE, OLD, OLDEST));
    // The listing links MIDDLE twice: the status counts the listing as it is, not the merged list.
    EXPECT_EQ(state.initial_status, "Online catalogue connected \u00B7 4 events available");
    EXPECT_TRUE(state.online);
    // RECENT is listed as an event but has no magnitude: its 2.0 stood in the cached workbook,
    // which the remote one has replaced.
    EXPECT_THAT(state.event_magnitudes,
                ElementsAre(Pair(NEWEST, 4.4), Pair(MIDDLE, 3.0), Pair(OLD, 2.5), Pair(OLDEST, 3.25)));
    const auto base = data_service::base_url();
    EXPECT_EQ(state.envelope_maps.horizontal,
              (std::vector<data_service::EnvelopeMap>{
                  {"PGA", base + "2_ShakeMap_Envelopes/Horizontal/Envelope_PGA_h.png"},
                  {"Sa(1 s)", base + "2_ShakeMap_Envelopes/Horizontal/Envelope_Sa1s_h.jpeg"}}));
    EXPECT_EQ(state.envelope_maps.vertical,
              (std::vector<data_service::EnvelopeMap>{
                  {"Sa(0.3 s)", base + "2_ShakeMap_Envelopes/Vertical/Envelope_sa03s_v.png"}}));
    // The start always refreshes the cached catalogue.
    EXPECT_TRUE(cache.workbook() == remote_workbook);
}

TEST(StartupDiscovery, CatalogueFailureGoesOfflineWithoutAskingForTheEventList) {
    Database database;
    database.serve_complete(workbook_bytes(REMOTE_CATALOGUE));
    // Overrides the good workbook just set. The event list and the envelopes would still answer,
    // so going offline is the catalogue's doing alone.
    database.answer(WORKBOOK_PATH, "Service unavailable", 503);
    Cache cache;
    cache.add_workbook(CACHED_CATALOGUE);
    cache.add_event(OLDEST);
    cache.add_event(RECENT);

    const auto state = discover(cache);

    EXPECT_EQ(database.requests(RECORDS_PATH), 0);
    EXPECT_THAT(state.initial_events, ElementsAre(RECENT, OLDEST));
    // The two counted here are the event folders, not the three sheets of the cached workbook. The
    // magnitudes below do follow the sheets, so MIDDLE has one without being cached.
    EXPECT_EQ(state.initial_status, "Offline mode \u00B7 2 cached events available");
    EXPECT_THAT(state.event_magnitudes,
                ElementsAre(Pair(MIDDLE, 1.5), Pair(OLDEST, 1.75), Pair(RECENT, 2.0)));
    EXPECT_EQ(state.envelope_maps, data_service::EnvelopeMaps{});
}

TEST(StartupDiscovery, EnvelopeFailureRereadsTheJustRefreshedWorkbook) {
    Database database;
    database.serve_complete(workbook_bytes(REMOTE_CATALOGUE));
    database.answer(VERTICAL_PATH, "Internal error", 500);
    Cache cache;
    cache.add_workbook(CACHED_CATALOGUE);
    cache.add_event(RECENT);

    const auto state = discover(cache);

    // The catalogue had succeeded, so the event list was asked for; its events are dropped all the
    // same and only the cached one remains.
    EXPECT_EQ(database.requests(RECORDS_PATH), 1);
    EXPECT_THAT(state.initial_events, ElementsAre(RECENT));
    EXPECT_EQ(state.initial_status, "Offline mode \u00B7 1 cached events available");
    // The refresh had replaced the cached workbook before the envelope listing failed.
    EXPECT_THAT(state.event_magnitudes,
                ElementsAre(Pair(NEWEST, 4.4), Pair(MIDDLE, 3.0), Pair(OLD, 2.5), Pair(OLDEST, 3.25)));
    // The horizontal listing answered properly, yet its maps are discarded too: a failed start
    // keeps no partial set.
    EXPECT_EQ(state.envelope_maps, data_service::EnvelopeMaps{});
}

// Runs discovery with requests one at a time or side by side.
app::StartupState discover_with(const Cache& cache, std::size_t transfers_at_once) {
    // The options are shared by the whole process. A copy is changed for this one run and the
    // saved values return afterwards, so the next test does not inherit the concurrency.
    const auto saved = data_service::request_options();
    auto options = saved;
    options.transfers_at_once = transfers_at_once;
    data_service::set_request_options(options);
    auto state = discover(cache);
    data_service::set_request_options(saved);
    return state;
}

TEST(StartupDiscovery, SideBySideRequestsGiveWhatAskingInTurnGives) {
    const std::string remote_workbook = workbook_bytes(REMOTE_CATALOGUE);
    struct Case {
        const char* name;
        const char* failing_path;  // answers `status` with a body that is no workbook or listing, or nullptr
        // The scenario with status 200 sends the same unusable body as a success, so the failure
        // comes from reading the workbook and not from the HTTP status.
        int status = 500;
    };
    for (const Case& scenario :
         {Case{"all answer", nullptr}, Case{"catalogue fails", WORKBOOK_PATH},
          Case{"catalogue is no workbook", WORKBOOK_PATH, 200}, Case{"event listing fails", RECORDS_PATH},
          Case{"horizontal envelopes fail", HORIZONTAL_PATH},
          Case{"vertical envelopes fail", VERTICAL_PATH}}) {
        SCOPED_TRACE(scenario.name);
        std::vector<app::StartupState> states;
        std::vector<std::string> workbooks;
        std::vector<int> event_list_requests;
        // The order matters below: states[0] is the run with one transfer at a time, states[1] the
        // one with the maximum.
        for (const std::size_t at_once : {std::size_t{1}, data_service::MAX_CONCURRENT_TRANSFERS}) {
            // Both runs get a new server and a new cache. A successful refresh rewrites the cached
            // workbook and the request counts add up, so sharing them would let the first run
            // colour the second.
            Database database;
            database.serve_complete(remote_workbook);
            if (scenario.failing_path != nullptr)
                database.answer(scenario.failing_path, "Internal error", scenario.status);
            Cache cache;
            cache.add_workbook(CACHED_CATALOGUE);
            cache.add_event(MIDDLE);
            cache.add_event(RECENT);
            states.push_back(discover_with(cache, at_once));
            // Which copy is cached: the refreshed one, or the one from before (bytes differ run to run).
            workbooks.push_back(cache.workbook() == remote_workbook ? "refreshed" : "kept");
            event_list_requests.push_back(database.requests(RECORDS_PATH));
        }
        const auto& in_turn = states[0];
        const auto& side_by_side = states[1];
        EXPECT_EQ(side_by_side.initial_events, in_turn.initial_events);
        EXPECT_EQ(side_by_side.initial_status, in_turn.initial_status);
        EXPECT_EQ(side_by_side.online, in_turn.online);
        EXPECT_EQ(side_by_side.event_magnitudes, in_turn.event_magnitudes);
        // The envelope URLs name each run's own server: compare what does not.
        EXPECT_EQ(side_by_side.envelope_maps.horizontal.size(), in_turn.envelope_maps.horizontal.size());
        EXPECT_EQ(side_by_side.envelope_maps.vertical.size(), in_turn.envelope_maps.vertical.size());
        EXPECT_TRUE(workbooks[1] == workbooks[0]);
        EXPECT_EQ(event_list_requests[1], event_list_requests[0]);
        // This compares addresses, not characters, and works because the Case took its pointer
        // from the same constant. It holds for both catalogue scenarios: an unreadable workbook
        // stops the event list request just as an error status does.
        if (scenario.failing_path == WORKBOOK_PATH) {
            EXPECT_EQ(event_list_requests[1], 0);
        }
    }
}

TEST(StartupDiscovery, EnvelopeListingsTravelBesideTheCatalogueAndTheEventListWaitsForIt) {
    const std::string workbook = workbook_bytes(REMOTE_CATALOGUE);
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> asked;
    bool catalogue_answered = false;
    bool event_list_after_catalogue = false;
    // Bounds the handler's wait, so that asking in turn makes the test fail instead of hang: the
    // catalogue would be held for the full ten seconds and the elapsed time would miss its limit.
    constexpr auto PATIENCE = std::chrono::seconds(10);
    // The catalogue is held back until both envelope listings have been asked for: asking in turn, they
    // would only come after it.
    ScriptedHttpServer server([&](const httplib::Request& request, httplib::Response& response) {
        response.set_header("Connection", "close");
        // A unique_lock, because wait_for has to release the mutex while it waits; otherwise the
        // envelope handlers could not record their requests and the wait would run out.
        std::unique_lock lock(mutex);
        asked.insert(request.path);
        changed.notify_all();
        if (request.path == WORKBOOK_PATH) {
            changed.wait_for(lock, PATIENCE, [&] {
                return asked.contains(HORIZONTAL_PATH) && asked.contains(VERTICAL_PATH);
            });
            // Set under the mutex before the workbook is sent, so an event list request that
            // follows from the workbook finds it true, and one sent earlier finds it false.
            catalogue_answered = true;
            return response.set_content(workbook, "application/octet-stream");
        }
        if (request.path == RECORDS_PATH) {
            event_list_after_catalogue = catalogue_answered;
            return response.set_content(listing({std::string(NEWEST) + "/"}), "text/html");
        }
        response.set_content(listing({"Envelope_PGA_h.png"}), "text/html");
    });
    data_service::set_base_url(server.base_url());
    data_service::reset_catalogue_refresh_record();
    Cache cache;

    const auto started = std::chrono::steady_clock::now();
    const auto state = discover(cache);

    EXPECT_LT(std::chrono::steady_clock::now() - started, PATIENCE);
    {
        // The flag was written on a server thread under this mutex, so it is read under it as
        // well.
        std::lock_guard lock(mutex);
        EXPECT_TRUE(event_list_after_catalogue);
    }
    EXPECT_EQ(state.initial_status, "Online catalogue connected \u00B7 1 events available");
    EXPECT_EQ(state.envelope_maps.horizontal.size(), 1u);
    EXPECT_EQ(state.envelope_maps.vertical.size(), 1u);
}

TEST(StartupDiscovery, AFailedCatalogueStopsEnvelopeListingsStillWaiting) {
    // Declared before the server, as its handlers read the flags from their own threads until the
    // server is gone.
    std::atomic<bool> finished{false};
    std::atomic<bool> event_list_asked{false};
    // The catalogue fails at once; the envelope listings never answer on their own.
    ScriptedHttpServer server([&](const httplib::Request& request, httplib::Response& response) {
        response.set_header("Connection", "close");
        if (request.path == RECORDS_PATH) event_list_asked = true;
        if (request.path == WORKBOOK_PATH) {
            response.status = 503;
            return;
        }
        // Looks at the flag every 100 ms, at most 300 times, which is 30 s. The cap ends the
        // handler even if discovery itself waits for this answer.
        for (int waited = 0; waited < 300 && !finished.load(); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        response.set_content(listing({}), "text/html");
    });
    data_service::set_base_url(server.base_url());
    data_service::reset_catalogue_refresh_record();
    Cache cache;
    cache.add_workbook(CACHED_CATALOGUE);
    cache.add_event(RECENT);

    const auto started = std::chrono::steady_clock::now();
    const auto state = discover(cache);
    const auto waited = std::chrono::steady_clock::now() - started;
    // Raised as soon as the time is taken, so the stalled handlers return and the server need not
    // sit out their 30 s when it is destroyed.
    finished = true;

    // Not the listing deadline nor the server's 30 s: the start goes offline once the catalogue fails.
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_FALSE(event_list_asked.load());
    EXPECT_EQ(state.initial_status, "Offline mode \u00B7 1 cached events available");
    EXPECT_EQ(state.envelope_maps, data_service::EnvelopeMaps{});
}

TEST(StartupDiscovery, OfflineStatusTexts) {
    // Nothing listens on this port: the database cannot be reached.
    data_service::set_base_url(test_support::refusing_database_url());

    {
        SCOPED_TRACE("cached events without a cached workbook are not listed");
        Cache cache;
        cache.add_event(OLD);
        cache.add_event(NEWEST);
        const auto state = discover(cache);
        EXPECT_THAT(state.initial_events, IsEmpty());
        EXPECT_THAT(state.event_magnitudes, IsEmpty());
        EXPECT_EQ(state.initial_status, "Offline mode \u00B7 no cached events are available yet");
    }
    {
        SCOPED_TRACE("an empty cache folder");
        Cache cache;
        const auto state = discover(cache);
        EXPECT_THAT(state.initial_events, IsEmpty());
        EXPECT_EQ(state.initial_status, "Offline mode \u00B7 no cached events are available yet");
    }
    {
        SCOPED_TRACE("two cached events");
        Cache cache;
        cache.add_workbook(CACHED_CATALOGUE);
        cache.add_event(OLD);
        cache.add_event(NEWEST);
        const auto state = discover(cache);
        // Neither event has a sheet in the cached workbook. Its being there is what gets the
        // folders listed, not its entries, and the magnitudes are those of other events.
        EXPECT_THAT(state.initial_events, ElementsAre(NEWEST, OLD));
        EXPECT_EQ(state.initial_status, "Offline mode \u00B7 2 cached events available");
        EXPECT_THAT(state.event_magnitudes,
                    ElementsAre(Pair(MIDDLE, 1.5), Pair(OLDEST, 1.75), Pair(RECENT, 2.0)));
    }
}

TEST(StartupDiscovery, UnreadableCachedWorkbookOfflineStartsEmptyAndSaysWhy) {
    data_service::set_base_url(test_support::refusing_database_url());
    const std::string prefix =
        "Offline mode \u00B7 no cached events are available yet (the cached catalogue cannot be read: ";
    // An .xlsx file is a zip archive: the first text lacks the zip signature, the second has it
    // and nothing usable after it. The space behind \x04 also ends the escape, which would
    // otherwise take in the c of "cut".
    for (const char* damage : {"not a workbook", "PK\x03\x04 cut short"}) {
        SCOPED_TRACE(damage);
        Cache cache;
        test_support::write_text_file(data_service::cached_workbook_path(cache.root()), damage);
        cache.add_event(OLD);

        const auto state = discover(cache);
        EXPECT_THAT(state.initial_events, IsEmpty());
        EXPECT_THAT(state.event_magnitudes, IsEmpty());
        EXPECT_FALSE(state.online);
        EXPECT_TRUE(state.initial_status.starts_with(prefix)) << state.initial_status;
        EXPECT_TRUE(state.initial_status.ends_with(")")) << state.initial_status;
        // Longer than the prefix plus the closing bracket, so a reason really stands between them.
        EXPECT_GT(state.initial_status.size(), prefix.size() + 1);
    }
}

TEST(StartupDiscovery, ABadMagnitudeInThePublishedCatalogueStopsNoStart) {
    // The published catalogue gives one event the magnitude "4,2": it replaces the cached copy, and
    // every later start, online or offline, must still come up, with that event lacking a magnitude.
    TempDir folder;
    const auto path = folder / "catalogue.xlsx";
    lxw_workbook* book = workbook_new(path.string().c_str());
    // The magnitudes are text cells here: "4.4" is read as 4.4, while "4,2" and "n/a" leave their
    // events without one. The header is in the first column this time, not the second.
    for (const auto& [event, magnitude] :
         std::vector<std::pair<std::string, std::string>>{{NEWEST, "4.4"}, {MIDDLE, "4,2"}, {OLD, "n/a"}}) {
        lxw_worksheet* sheet = workbook_add_worksheet(book, event.c_str());
        worksheet_write_string(sheet, 0, 0, "Duration Magnitude", nullptr);
        worksheet_write_string(sheet, 1, 0, magnitude.c_str(), nullptr);
    }
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    Database database;
    database.serve_complete(test_support::read_text_file(path));
    Cache cache;
    cache.add_workbook(CACHED_CATALOGUE);
    cache.add_event(MIDDLE);

    const auto online = discover(cache);
    EXPECT_EQ(online.initial_status, "Online catalogue connected \u00B7 4 events available");
    // MIDDLE had 1.5 in the cached workbook. Its absence shows that the old value is not kept when
    // the new one cannot be read.
    EXPECT_THAT(online.event_magnitudes, ElementsAre(Pair(NEWEST, 4.4)));

    // The Database still runs, but discovery no longer asks it. This second start reads the
    // workbook that the first one left in the cache.
    data_service::set_base_url(test_support::refusing_database_url());
    const auto offline = discover(cache);
    EXPECT_EQ(offline.initial_status, "Offline mode \u00B7 1 cached events available");
    EXPECT_THAT(offline.event_magnitudes, ElementsAre(Pair(NEWEST, 4.4)));
}

TEST(StartupDiscovery, ATricklingEventListingMeetsItsDeadlineAndTheStartGoesOffline) {
    const std::string workbook = workbook_bytes(REMOTE_CATALOGUE);
    std::atomic<bool> finished{false};
    // The catalogue arrives; the event listing then comes at 2 bytes a second, for as long as anyone waits.
    ScriptedHttpServer server([&](const httplib::Request& request, httplib::Response& response) {
        response.set_header("Connection", "close");
        if (request.path == WORKBOOK_PATH) return response.set_content(workbook, "application/octet-stream");
        // The provider is called again and again with the number of bytes sent so far. The first
        // byte goes out at once, the others 500 ms apart; past 40 bytes, after some 20 s, it ends
        // by itself, well beyond the 10 s allowed below.
        response.set_chunked_content_provider("text/html", [&](size_t offset, httplib::DataSink& sink) {
            if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (finished.load() || offset > 40) {
                sink.done();
                return true;
            }
            return sink.write("<a", 1);
        });
    });
    data_service::set_base_url(server.base_url());
    data_service::reset_catalogue_refresh_record();
    const auto saved = data_service::request_options();
    // Fields not named here take their struct defaults, not the saved values.
    data_service::set_request_options({.timeout_seconds = 2,
                                       .minimum_rate_window_seconds = 2,
                                       .listing_deadline_seconds = 3.0,
                                       .catalogue_deadline_seconds = 3.0});
    Cache cache;
    cache.add_workbook(CACHED_CATALOGUE);
    cache.add_event(RECENT);

    const auto started = std::chrono::steady_clock::now();
    const auto state = discover(cache);
    const auto waited = std::chrono::steady_clock::now() - started;
    finished = true;
    data_service::set_request_options(saved);

    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_THAT(state.initial_events, ElementsAre(RECENT));
    EXPECT_EQ(state.initial_status, "Offline mode \u00B7 1 cached events available");
    // The catalogue refresh succeeded before the listing failed: its magnitudes are read again.
    EXPECT_THAT(state.event_magnitudes,
                ElementsAre(Pair(NEWEST, 4.4), Pair(MIDDLE, 3.0), Pair(OLD, 2.5), Pair(OLDEST, 3.25)));
}

// The probe's start: the catalogue arrives slowly but within its own deadline, and then the event listing
// trickles, just fast enough for the minimum rate, until its own deadline. Each step keeps its deadline,
// yet one after the other they used to hold the page back for the sum of both; the start as a whole ends
// by its limit and goes offline with the usual texts.
TEST(StartupDiscovery, StepsOneAfterTheOtherEndByTheStartsLimit) {
    const std::string workbook = workbook_bytes(REMOTE_CATALOGUE);
    std::atomic<bool> finished{false};
    ScriptedHttpServer server([&](const httplib::Request& request, httplib::Response& response) {
        response.set_header("Connection", "close");
        const bool catalogue = request.path == WORKBOOK_PATH;
        // The workbook in five pieces over a second; a listing a byte every 100 ms, for as long as anyone
        // waits.
        const std::size_t piece = catalogue ? workbook.size() / 5 + 1 : 1;
        // catalogue and piece are captured by value because the provider is called after this
        // handler has returned and its locals are gone.
        response.set_chunked_content_provider(
            "text/html", [&, catalogue, piece](size_t offset, httplib::DataSink& sink) {
                if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(catalogue ? 200 : 100));
                if (finished.load() || (catalogue && offset >= workbook.size())) {
                    sink.done();
                    return true;
                }
                if (!catalogue) return sink.write("<", 1);
                return sink.write(workbook.data() + offset, std::min(piece, workbook.size() - offset));
            });
    });
    data_service::set_base_url(server.base_url());
    // Both rounds use this cache, and the first may leave the remote workbook in it, so the test
    // does not check magnitudes.
    Cache cache;
    cache.add_workbook(CACHED_CATALOGUE);
    cache.add_event(RECENT);
    const auto saved = data_service::request_options();
    for (const std::size_t at_once : {std::size_t{1}, data_service::MAX_CONCURRENT_TRANSFERS}) {
        SCOPED_TRACE(at_once);
        data_service::reset_catalogue_refresh_record();
        // The single steps may take 10 s and the listing's ten or so bytes a second clear the
        // minimum rate of 1, so the 3 s limit of the whole start is what ends this run, well
        // inside the 8 s checked below.
        data_service::set_request_options({.timeout_seconds = 10,
                                           .minimum_rate_bytes_per_second = 1,
                                           .minimum_rate_window_seconds = 2,
                                           .listing_deadline_seconds = 10.0,
                                           .catalogue_deadline_seconds = 10.0,
                                           .start_deadline_seconds = 3.0,
                                           .transfers_at_once = at_once});
        const auto started = std::chrono::steady_clock::now();
        const auto state = discover(cache);
        const auto waited = std::chrono::steady_clock::now() - started;

        EXPECT_LT(waited, std::chrono::seconds(8));
        EXPECT_FALSE(state.online);
        EXPECT_THAT(state.initial_events, ElementsAre(RECENT));
        EXPECT_EQ(state.initial_status, "Offline mode \u00B7 1 cached events available");
        EXPECT_EQ(state.envelope_maps, data_service::EnvelopeMaps{});
    }
    data_service::set_request_options(saved);
    // Raised after both rounds: the flag also cuts the workbook short, so setting it earlier would
    // spoil the second round's catalogue.
    finished = true;
}

}  // namespace

TEST(StartupDiscovery, CacheThatCannotBeWrittenSaysSoAndLeavesTheDatabaseAlone) {
    Database database;
    database.serve_complete(workbook_bytes(REMOTE_CATALOGUE));
    // These paths are just text for the status; nothing is created or opened there. The cache that
    // is read is the temporary one in cache_root.
    const std::vector<fs::path> tried = {"/opt/viewer/.cache", "/home/user/.cache/orvala-sendrin-viewer"};
    {
        SCOPED_TRACE("nothing cached");
        Cache cache;
        app::StartupState state;
        state.cache_root = cache.root();
        // The cache counts as unwritable because of this field; the temporary folder itself could
        // be written.
        state.cache_location = viewer::CacheLocation::NotWritable;
        state.cache_candidates = tried;
        app::run_startup_discovery(state);
        EXPECT_THAT(state.initial_events, IsEmpty());
        EXPECT_EQ(state.initial_status,
                  "No writable cache folder \u00B7 events cannot be downloaded (tried /opt/viewer/.cache and "
                  "/home/user/.cache/orvala-sendrin-viewer)");
    }
    {
        SCOPED_TRACE("an earlier run's events can still be read");
        Cache cache;
        cache.add_workbook(CACHED_CATALOGUE);
        cache.add_event(OLD);
        app::StartupState state;
        state.cache_root = cache.root();
        state.cache_location = viewer::CacheLocation::NotWritable;
        // With one candidate the text names it alone; the two above are joined by "and" in the
        // order given.
        state.cache_candidates = {tried.front()};
        app::run_startup_discovery(state);
        EXPECT_THAT(state.initial_events, ElementsAre(OLD));
        EXPECT_EQ(
            state.initial_status,
            "No writable cache folder \u00B7 1 cached events available, new events cannot be downloaded "
            "(tried /opt/viewer/.cache)");
    }
    // The counts run over both scopes, so zero means that neither start asked for the catalogue or
    // the event list, although the server was ready to answer.
    EXPECT_EQ(database.requests(WORKBOOK_PATH), 0);
    EXPECT_EQ(database.requests(RECORDS_PATH), 0);
}
