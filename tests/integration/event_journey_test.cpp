// The road of one event: picking it in the event list (online, from the disk cache when the database is
// down, from memory), the progress it publishes, the texts of its failures, the four-event memory
// cache, and the figures and Sa interpolation built from it. The browser entry runs in a temporary
// install folder against a generated database behind an independent HTTP server, and is driven through
// the page's binding protocol; the exact progress sequences are followed in-process.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/selection/event_cache.h"
#include "app/selection/load_progress.h"
#include "app/selection/select_event.h"
#include "data_service/database_urls.h"
#include "data_service/disk_cache.h"
#include "support/child_process.h"
#include "support/fixture_database.h"
#include "support/static_http_server.h"
#include "support/temp_dir.h"
#include "support/viewer_process.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using app::LoadProgress;
using test_support::StaticHttpServer;
using test_support::TempDir;

// Drives event selection at two levels. Most tests start the viewer as a separate process, send it
// binding calls and check the returned outputs, while a watcher thread polls the progress route;
// polling can miss short-lived records, so those tests check their order. The last test calls the
// selection code directly and observes the records as they are written, so it can compare
// sequences exactly. Tests steer where an event comes from by stopping the database server,
// deleting the disk cache, or starting a new process or clearing the memory caches.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(1);
constexpr const char* ONLINE = "event loaded automatically from Velmora: ";
constexpr const char* OFFLINE = "cached event loaded (offline mode): ";
// Well formed but absent from the generated database, so it passes the identifier check and fails
// later, unlike "not-an-event".
constexpr const char* MISSING_EVENT = "2020-01-01_00-00-00_UTC";

// The generated database, shared by every test: six small events, oldest first in `events`.
class EventJourney : public ::testing::Test {
  protected:
    // Events are sorted by name because directory iteration has no defined order; names that begin
    // with year, month and day then stand in order of time.
    static void SetUpTestSuite() {
        database_ = std::make_unique<TempDir>();
        test_support::generate_fixture_database(database_->path(), {"--small", "--events", "6"});
        for (const auto& entry : fs::directory_iterator(database_->path() / "3_Records")) {
            events_.push_back(entry.path().filename().string());
        }
        std::sort(events_.begin(), events_.end());
    }
    static void TearDownTestSuite() { database_.reset(); }

    static const fs::path& database_root() { return database_->path(); }
    static const std::string& event(std::size_t i) { return events_.at(i); }

    // Gives the number of stations the page should offer. A station with AAA.txt and AAA_SA.txt
    // counts once, because the spectra file is left out.
    static std::size_t station_files(const std::string& name) {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(database_root() / "3_Records" / name / "Stations")) {
            const std::string file = entry.path().filename().string();
            count += file.ends_with(".txt") && !file.ends_with("_SA.txt");
        }
        return count;
    }

  private:
    static inline std::unique_ptr<TempDir> database_;
    static inline std::vector<std::string> events_;
};

// The browser entry installed in `install` (its disk cache in install/.cache), serving on a free port.
class Viewer : public test_support::ViewerProcess {
  public:
    using ViewerProcess::ViewerProcess;

    // Sends the dropdown value as the one input, with no state, and names it as the trigger. The
    // reply is the list of ten outputs that expect_loaded and expect_failed read by position.
    std::vector<Json> select(const std::string& name) const {
        return call("select_event", Json::array({name}), Json::array(), "event-dropdown.value");
    }

    // Opens a connection for a single query. The watcher uses the overload below with a client it
    // keeps open, which makes its polling faster.
    LoadProgress progress(const std::string& name) const {
        httplib::Client client("127.0.0.1", port());
        return progress(client, name);
    }

    static LoadProgress progress(httplib::Client& client, const std::string& name) {
        const auto reply = client.Get(("/load-progress/" + name).c_str());
        // The route is expected to answer 200 for any name, even one that was not selected; a
        // default record comes back in that case.
        if (!reply || reply->status != 200) throw std::runtime_error("no progress reply for " + name);
        const Json record = Json::parse(reply->body);
        return {record.at("percent").get<int>(), record.at("stage").get<std::string>(),
                record.at("active").get<bool>()};
    }
};

fs::path cache_root(const fs::path& install) { return install / ".cache"; }

// Polls the progress route as fast as it answers while a selection runs, keeping each new record.
class ProgressWatcher {
  public:
    // Polling starts as soon as the object exists, so create it before calling select. The port
    // and the name are copied into the thread and do not depend on the caller's variables.
    ProgressWatcher(const Viewer& viewer, std::string name)
        : thread_([this, port = viewer.port(), name = std::move(name)] {
              httplib::Client client("127.0.0.1", port);
              client.set_keep_alive(true);
              // The poll after stop() starts once the selection has answered, so it reads its last record.
              for (bool last = false; !last;) {
                  // The flag is read before the request. Read after it, the loop could end on a
                  // record fetched before the selection had finished.
                  last = done_;
                  const LoadProgress record = Viewer::progress(client, name);
                  {
                      std::lock_guard lock(mutex_);
                      // Drops a record only when it equals the one just before it. A record that
                      // comes back after a different one is kept, so a step backwards stays
                      // visible.
                      if (seen_.empty() || !(seen_.back() == record)) seen_.push_back(record);
                  }
                  if (!last) std::this_thread::sleep_for(POLL_INTERVAL);
              }
          }) {}
    // Has to be called once before the watcher is destroyed, since destroying a thread that was
    // not joined ends the program. After the join nothing else touches seen_, so it is returned
    // without the lock.
    std::vector<LoadProgress> stop() {
        done_ = true;
        thread_.join();
        return seen_;
    }

  private:
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::vector<LoadProgress> seen_;
    // Declared last on purpose: members are initialised in order of declaration, and the thread
    // uses the flag, the mutex and the list as soon as it starts.
    std::thread thread_;
};

// Where a record may stand in one selection; records seen must never go back in this order.
int phase(const LoadProgress& r) {
    // The percentage is checked too, because the default record has the same stage text at 0
    // percent.
    if (r.percent == 5 && r.stage == "Preparing event") return 0;
    // Recognised by its text, since its 55 percent lies inside the range of the download stages
    // and would otherwise count as phase 1.
    if (r.stage == "Loading cached event data") return 2;
    // Reading the files and loading from memory both report 82, so they share a phase. In the same
    // way 100 stands for success and for failure.
    if (r.percent == 82) return 3;
    if (r.percent == 94) return 4;
    if (r.percent == 100) return 5;
    return 1;  // a download stage
}

// The records seen end with `last`; from the first active one on (earlier replies are the default or an
// earlier selection's), they run forward through the phases. A quick selection may show no active one.
void expect_progress_order(std::vector<LoadProgress> seen, const LoadProgress& last) {
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), last);
    const auto first_active = std::find_if(seen.begin(), seen.end(), [](const auto& r) { return r.active; });
    // If no active record was seen, this empties the list and the loop below has nothing to
    // compare.
    seen.erase(seen.begin(), first_active);
    for (std::size_t i = 1; i < seen.size(); ++i) {
        // Equal phases are allowed, because several download records follow one another in phase
        // 1.
        EXPECT_LE(phase(seen[i - 1]), phase(seen[i])) << seen[i - 1].stage << " before " << seen[i].stage;
        // The index stops one short of the end, so the final record is the one that may be
        // inactive.
        EXPECT_EQ(seen[i - 1].active, true);
    }
}

void expect_loaded(const std::vector<Json>& outputs, const std::string& name, std::size_t stations,
                   const std::string& status_prefix) {
    // A failed ASSERT leaves this helper but not the calling test; it protects the indexing below.
    ASSERT_EQ(outputs.size(), 10u);
    EXPECT_EQ(outputs[0], name);
    ASSERT_EQ(outputs[1].size(), stations);
    // The value of an option is its position in the list. Later calls pass that number back to
    // name a station, so gaps or another order would select the wrong one.
    for (std::size_t i = 0; i < stations; ++i) EXPECT_EQ(outputs[1][i]["value"], i);
    EXPECT_EQ(outputs[2], 0);
    EXPECT_FALSE(outputs[3].empty());
    EXPECT_EQ(outputs[4], 0);
    EXPECT_TRUE(outputs[5].get<std::string>().starts_with(
        "Number of events recorded and with data available as of "));
    EXPECT_TRUE(outputs[6].get<std::string>().starts_with("Data source:\n"));
    EXPECT_NE(outputs[6].get<std::string>().find("\nRecording stations: " + std::to_string(stations) + "\n"),
              std::string::npos);
    EXPECT_EQ(outputs[7], status_prefix + name);
    EXPECT_EQ(outputs[8], "/download-event/" + name);
    // The style class follows from the prefix: anything other than ONLINE is expected to be shown
    // as offline.
    EXPECT_EQ(outputs[9], status_prefix == ONLINE ? "status-online" : "status-offline");
}

void expect_failed(const std::vector<Json>& outputs, const std::string& name, const std::string& message) {
    // The whole list is compared, so a failure must also clear the selection, the station list and
    // the download link. The final entry is the marker for an output that is left as it was.
    const std::vector<Json> expected = {nullptr,  Json::array(),
                                        nullptr,  Json::array(),
                                        nullptr,  "Unable to load catalogue data.",
                                        "\u2014", "Unable to load " + name + ": " + message,
                                        nullptr,  "<no_update>"};
    EXPECT_EQ(outputs, expected);
}

TEST_F(EventJourney, OnlineSelectionFillsTheSidebarAndFeedsFiguresAndInterpolation) {
    StaticHttpServer database(database_root());
    TempDir install;
    const Viewer viewer(install.path(), database.base_url());
    const std::string& name = event(0);
    // Before the first selection the route answers with the inactive default at 0 percent instead
    // of an error.
    EXPECT_EQ(viewer.progress(name), (LoadProgress{0, "Preparing event", false}));

    ProgressWatcher watcher(viewer, name);
    const auto outputs = viewer.select(name);
    expect_progress_order(watcher.stop(), {100, "Event ready", false});
    expect_loaded(outputs, name, station_files(name), ONLINE);
    EXPECT_EQ(viewer.progress(name), (LoadProgress{100, "Event ready", false}));
    // The online selection must also leave a disk copy, which is what the offline path depends on.
    EXPECT_TRUE(fs::is_directory(data_service::cached_event_paths(name, cache_root(install.path())).folder));

    const auto figures = viewer.call("update_dashboard",
                                     Json::array({name, 1, "acceleration", "file", "as-recorded", nullptr}),
                                     Json::array(), "station-dropdown.value");
    ASSERT_EQ(figures.size(), 8u);
    // The first trace of the map has one point for each station offered in the dropdown.
    EXPECT_EQ(figures[0]["data"][0]["lat"].size(), outputs[1].size());
    // Station index 1 was passed to the call above, so the titles must carry the label of the
    // second option.
    const std::string station = outputs[1][1]["label"];
    EXPECT_EQ(figures[1]["layout"]["title"]["text"], "Acceleration time history - " + station + " - dir EW");
    EXPECT_EQ(figures[4]["data"].size(), 3u);
    EXPECT_TRUE(figures[5]["data"][2]["name"].get<std::string>().starts_with("DS(5\u201395) UD = "));
    EXPECT_TRUE(figures[6].get<std::string>().starts_with("Epicentral distance: "));
    EXPECT_TRUE(figures[7].get<std::string>().starts_with("<b>Date:</b> "));

    // The click count is the input; the period, the event and the station index travel as state.
    const auto answer = viewer.call("interpolate_sa", Json::array({1}), Json::array({0.3, name, 1}),
                                    "interpolate-button.n_clicks");
    EXPECT_TRUE(answer.at(0).get<std::string>().starts_with("Sa at T = 0.3 s\nEW: ")) << answer.at(0);
    // A period of 50 s lies above the upper limit of 10 s, so the answer names the allowed range
    // instead of extrapolating.
    const auto outside = viewer.call("interpolate_sa", Json::array({2}), Json::array({50, name, 1}),
                                     "interpolate-button.n_clicks");
    EXPECT_EQ(outside.at(0), "T must be between 0.01 and 10 s.");
    const auto no_period = viewer.call("interpolate_sa", Json::array({3}), Json::array({nullptr, name, 1}),
                                       "interpolate-button.n_clicks");
    EXPECT_EQ(no_period.at(0), "Select an event and station, then enter T.");

    const auto empty =
        viewer.call("select_event", Json::array({nullptr}), Json::array(), "event-dropdown.value");
    // Clearing the dropdown sends null, and all ten outputs stay as they were.
    EXPECT_EQ(empty, std::vector<Json>(10, "<no_update>"));
}

TEST_F(EventJourney, DatabaseDownLoadsTheCachedCopyOffline) {
    auto database = std::make_unique<StaticHttpServer>(database_root());
    TempDir install;
    const std::string& name = event(1);
    Json online_stations;
    {
        // This process ends with the block. The second viewer shares the install folder but starts
        // with empty memory, so it has to read the event from disk.
        const Viewer viewer(install.path(), database->base_url());
        online_stations = viewer.select(name).at(1);
    }
    const std::string base_url = database->base_url();
    database->stop();

    const Viewer viewer(install.path(), base_url);
    ProgressWatcher watcher(viewer, name);
    const auto outputs = viewer.select(name);
    expect_progress_order(watcher.stop(), {100, "Event ready", false});
    expect_loaded(outputs, name, station_files(name), OFFLINE);
    // The station list built from the disk copy must equal the one shown after the download.
    EXPECT_EQ(outputs[1], online_stations);
}

TEST_F(EventJourney, FailuresBecomePageTexts) {
    auto database = std::make_unique<StaticHttpServer>(database_root());
    TempDir install;
    const Viewer viewer(install.path(), database->base_url());

    expect_failed(viewer.select("not-an-event"), "not-an-event", "Invalid event identifier.");
    // A malformed identifier leaves no progress record, so the route still gives its default.
    EXPECT_EQ(viewer.progress("not-an-event"), (LoadProgress{0, "Preparing event", false}));
    EXPECT_FALSE(fs::exists(cache_root(install.path()) / "events" / "not-an-event"));

    const auto missing = viewer.select(MISSING_EVENT);
    ASSERT_EQ(missing.size(), 10u);
    const std::string prefix = std::string("Unable to load ") + MISSING_EVENT + ": ";
    // Checked before substr, which throws if the text is shorter than the prefix.
    ASSERT_TRUE(missing[7].get<std::string>().starts_with(prefix)) << missing[7];
    // The message is taken from the answer itself, so this call checks the other nine outputs; the
    // line below requires that the message is not empty.
    expect_failed(missing, MISSING_EVENT, missing[7].get<std::string>().substr(prefix.size()));
    EXPECT_GT(missing[7].get<std::string>().size(), prefix.size());

    // A cached folder that holds no complete station cannot be parsed; with the database gone, the
    // download's failure is what the user reads.
    database->stop();
    // This event has not been selected in this viewer, so neither memory nor disk holds a usable
    // copy of it.
    const std::string& broken = event(5);
    fs::create_directories(data_service::cached_event_paths(broken, cache_root(install.path())).folder /
                           "Stations");
    const auto unloadable = viewer.select(broken);
    const std::string message = unloadable.at(7).get<std::string>();
    EXPECT_TRUE(message.starts_with("Unable to load " + broken + ": ")) << message;
    // The text of the parse error must not reach the page, because it would hide that the download
    // failed.
    EXPECT_EQ(message.find("No complete station data"), std::string::npos) << message;
    EXPECT_EQ(viewer.progress(broken), (LoadProgress{100, "Unable to load event", false}));
}

TEST_F(EventJourney, FifthEventEvictsTheLeastRecentlyUsed) {
    auto database = std::make_unique<StaticHttpServer>(database_root());
    TempDir install;
    const Viewer viewer(install.path(), database->base_url());
    // After five selections memory holds events 1 to 4; event 0, the one unused for longest, has
    // made room.
    for (std::size_t i = 0; i < 5; ++i)
        expect_loaded(viewer.select(event(i)), event(i), station_files(event(i)), ONLINE);

    // Without database and disk cache only what memory holds can still be selected.
    database->stop();
    fs::remove_all(cache_root(install.path()));
    const auto evicted = viewer.select(event(0));
    EXPECT_TRUE(evicted[7].get<std::string>().starts_with("Unable to load " + event(0) + ": ")) << evicted[7];
    // The failed selection of event 0 has not pushed out another event. The status still reads
    // ONLINE although the server is stopped, because an event in memory keeps the status it was
    // loaded with.
    for (std::size_t i = 1; i < 5; ++i) {
        ProgressWatcher watcher(viewer, event(i));
        expect_loaded(viewer.select(event(i)), event(i), station_files(event(i)), ONLINE);
        const auto seen = watcher.stop();
        expect_progress_order(seen, {100, "Event ready", false});
        // This stage belongs to parsing the files. A selection served from memory reports "Loading
        // event from memory" at the same percentage.
        for (const auto& record : seen) EXPECT_NE(record.stage, "Reading records and spectra");
    }
}

TEST_F(EventJourney, AnyLookupCountsAsUseSoTheNextOldestIsEvicted) {
    auto database = std::make_unique<StaticHttpServer>(database_root());
    TempDir install;
    const Viewer viewer(install.path(), database->base_url());
    // Fills the four places in the order 0, 1, 2, 3, which would make event 0 the next to go.
    for (std::size_t i = 0; i < 4; ++i) viewer.select(event(i));
    // The figure binding reading the first event makes it the most recently used.
    viewer.call("update_dashboard",
                Json::array({event(0), 0, "acceleration", "file", "as-recorded", nullptr}), Json::array(),
                "station-dropdown.value");
    // With event 0 just read, the order from least recently used is 1, 2, 3, 0, so loading event 4
    // evicts event 1.
    viewer.select(event(4));

    database->stop();
    fs::remove_all(cache_root(install.path()));
    expect_loaded(viewer.select(event(0)), event(0), station_files(event(0)), ONLINE);
    const auto evicted = viewer.select(event(1));
    EXPECT_TRUE(evicted[7].get<std::string>().starts_with("Unable to load " + event(1) + ": ")) << evicted[7];
    EXPECT_EQ(evicted[0], nullptr);
}

// In-process: every record a selection writes, in order.
class ProgressLog {
  public:
    ProgressLog() {
        app::observe_load_progress([this](const std::string& name, const LoadProgress& record) {
            // The lock allows records to be written on a different thread from the one that calls
            // take.
            std::lock_guard lock(mutex_);
            records_.emplace_back(name, record);
        });
    }
    // The observer holds a pointer to this object, so it is replaced by an empty one before the
    // object goes away.
    ~ProgressLog() { app::observe_load_progress({}); }
    // Returns the records of one event but clears those of all events. Call it after each
    // selection whose sequence matters, or the next result would start with old records.
    std::vector<LoadProgress> take(const std::string& name) {
        std::lock_guard lock(mutex_);
        std::vector<LoadProgress> mine;
        for (const auto& [event, record] : records_) {
            if (event == name) mine.push_back(record);
        }
        records_.clear();
        return mine;
    }

  private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, LoadProgress>> records_;
};

// Covers the half-open range from `from` up to but not including `to`; an empty range passes.
// Percentages may repeat but not fall, and stay between 12, the catalogue, and 78, the last map.
void expect_download_between(const std::vector<LoadProgress>& records, std::size_t from, std::size_t to) {
    int previous = 0;
    for (std::size_t i = from; i < to; ++i) {
        EXPECT_TRUE(records[i].active);
        EXPECT_GE(records[i].percent, 12) << records[i].stage;
        EXPECT_LE(records[i].percent, 78) << records[i].stage;
        EXPECT_GE(records[i].percent, previous);
        previous = records[i].percent;
    }
}

TEST_F(EventJourney, ProgressSequenceOfEachPath) {
    auto database = std::make_unique<StaticHttpServer>(database_root());
    data_service::set_base_url(database->base_url());
    TempDir cache;
    // The memory caches belong to the process and not to the fixture, so they are emptied before
    // the first selection and again at the end.
    app::reset_memory_caches();
    ProgressLog log;
    const std::string& name = event(2);
    const LoadProgress preparing{5, "Preparing event", true};
    const LoadProgress building{94, "Preparing plots and station information", true};
    const LoadProgress ready{100, "Event ready", false};

    EXPECT_EQ(app::select_event(name, cache.path(), {}).at(7).value(), ONLINE + name);
    auto records = log.take(name);
    // Five is the shortest online sequence: preparing, at least one download record, reading,
    // building and ready.
    ASSERT_GE(records.size(), 5u);
    EXPECT_EQ(records.front(), preparing);
    // The first record and the last three are compared on their own; everything between them must
    // be a download record.
    expect_download_between(records, 1, records.size() - 3);
    EXPECT_EQ(records[records.size() - 3], (LoadProgress{82, "Reading records and spectra", true}));
    EXPECT_EQ(records[records.size() - 2], building);
    EXPECT_EQ(records.back(), ready);

    // From memory: neither download nor parsing.
    app::select_event(name, cache.path(), {});
    EXPECT_EQ(log.take(name), (std::vector<LoadProgress>{
                                  preparing, {82, "Loading event from memory", true}, building, ready}));

    // Database down: the download fails after reporting what it reached, the cached copy is used.
    app::reset_memory_caches();
    database->stop();
    EXPECT_EQ(app::select_event(name, cache.path(), {}).at(7).value(), OFFLINE + name);
    records = log.take(name);
    // Here four fixed records close the sequence, so with exactly five the download range is 1 to
    // 1 and empty: the download may fail before it reports anything.
    ASSERT_GE(records.size(), 5u);
    EXPECT_EQ(records.front(), preparing);
    expect_download_between(records, 1, records.size() - 4);
    EXPECT_EQ(records[records.size() - 4], (LoadProgress{55, "Loading cached event data", true}));
    EXPECT_EQ(records[records.size() - 3], (LoadProgress{82, "Reading records and spectra", true}));
    EXPECT_EQ(records[records.size() - 2], building);
    EXPECT_EQ(records.back(), ready);

    // A malformed identifier fails before any download, never becomes a cache path and records nothing.
    app::select_event("../escape", cache.path(), {});
    EXPECT_TRUE(log.take("../escape").empty());

    // Neither online nor cached.
    app::select_event(MISSING_EVENT, cache.path(), {});
    records = log.take(MISSING_EVENT);
    // Just the first and last records are fixed, since how far the download gets before failing is
    // not laid down here.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records.front(), preparing);
    EXPECT_EQ(records.back(), (LoadProgress{100, "Unable to load event", false}));
    // A failed selection must not leave an entry in the memory cache.
    EXPECT_EQ(app::event_from_cache(std::string(MISSING_EVENT)), nullptr);
    app::reset_memory_caches();
}

}  // namespace
