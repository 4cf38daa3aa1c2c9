// A database that goes away halfway through a download and a disk cache whose files were damaged: an
// incomplete copy says so and never stands in for the whole event, the download's error is the one
// shown, and a damaged station file is fetched again while the database answers. The selection runs
// in-process against a generated database behind an independent HTTP server, reached through a proxy
// that the test can cut off or make serve a damaged file.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/downloads/event_package_route.h"
#include "app/figures/shakemap_images.h"
#include "app/selection/event_cache.h"
#include "app/selection/load_progress.h"
#include "app/selection/select_event.h"
#include "data_service/database_urls.h"
#include "data_service/disk_cache.h"
#include "data_service/download_record.h"
#include "data_service/event_download.h"
#include "event_package/package_entries.h"
#include "event_package/package_source.h"
#include "support/fixture_database.h"
#include "support/refusing_port.h"
#include "support/scripted_http_server.h"
#include "support/static_http_server.h"
#include "support/temp_dir.h"
#include "web/http_server.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_support::TempDir;

constexpr const char* ONLINE = "event loaded automatically from Velmora: ";
constexpr const char* OFFLINE = "cached event loaded (offline mode): ";
constexpr std::size_t STATUS = 7;

// An error text without the milliseconds curl took (a refused connection: "after 8 ms"), which differ
// from one attempt to the next.
std::string without_timing(const std::string& text) {
    return std::regex_replace(text, std::regex(" after [0-9]+ ms"), "");
}
constexpr std::size_t STATUS_CLASS = 9;

std::string stem(const std::string& file) { return fs::path(file).stem().string(); }

// The names of the files in `folder`, sorted.
std::vector<std::string> file_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Forwards every request to the database, until it is cut off: then every request past the allowed
// number of station files fails as if the database had gone away. Single paths can be made to serve
// other bytes. Counts the requests of each path.
class DatabaseProxy {
  public:
    explicit DatabaseProxy(int database_port)
        : server_([this, database_port](const httplib::Request& request, httplib::Response& response) {
              const bool station_file =
                  request.path.find("/Stations/") != std::string::npos && !request.path.ends_with("/");
              std::optional<std::string> replacement;
              {
                  std::unique_lock lock(mutex_);
                  ++requests_[request.path];
                  const bool allowed = station_file && allowed_ && allowed_->contains(request.path);
                  if (!allowed && (gone_ || (station_file && allowed_))) {
                      gone_ = true;
                      // Files are fetched side by side: the allowed ones are answered first, as they
                      // would be by a database that went away after them.
                      const std::size_t wanted = allowed_ ? allowed_->size() : 0;
                      answered_.wait_for(lock, std::chrono::seconds(10),
                                         [this, wanted] { return allowed_answered_ >= wanted; });
                      lock.unlock();
                      std::this_thread::sleep_for(std::chrono::milliseconds(200));
                      response.status = 503;
                      return;
                  }
                  if (const auto found = replacements_.find(request.path); found != replacements_.end())
                      replacement = found->second;
                  if (const auto found = statuses_.find(request.path); found != statuses_.end()) {
                      response.status = found->second;
                      return;
                  }
              }
              const auto answered = [this, station_file] {
                  if (!station_file) return;
                  std::lock_guard lock(mutex_);
                  ++allowed_answered_;
                  answered_.notify_all();
              };
              if (replacement) {
                  response.set_content(*replacement, "text/plain");
                  answered();
                  return;
              }
              httplib::Client database("127.0.0.1", database_port);
              const auto reply = database.Get(request.path);
              if (!reply) {
                  response.status = 502;
                  answered();
                  return;
              }
              response.status = reply->status;
              response.set_content(reply->body, reply->get_header_value("Content-Type"));
              answered();
          }) {}

    std::string base_url() const { return server_.base_url(); }

    // From now on the database serves only these station files (paths), then nothing at all.
    void serve_only_station_files(std::set<std::string> paths) {
        std::lock_guard lock(mutex_);
        allowed_ = std::move(paths);
        allowed_answered_ = 0;
        gone_ = false;
    }
    void restore() {
        std::lock_guard lock(mutex_);
        allowed_.reset();
        gone_ = false;
    }
    void serve_instead(const std::string& path, std::string bytes) {
        std::lock_guard lock(mutex_);
        replacements_[path] = std::move(bytes);
    }
    // Answers `path` with `status` from now on; 0 forwards it again.
    void answer_with_status(const std::string& path, int status) {
        std::lock_guard lock(mutex_);
        if (status == 0) {
            statuses_.erase(path);
        } else {
            statuses_[path] = status;
        }
    }
    int requests(const std::string& path) {
        std::lock_guard lock(mutex_);
        return requests_[path];
    }

  private:
    std::mutex mutex_;
    std::optional<std::set<std::string>> allowed_;  // none: every station file
    std::size_t allowed_answered_ = 0;
    std::condition_variable answered_;
    bool gone_ = false;
    std::map<std::string, std::string> replacements_;
    std::map<std::string, int> statuses_;
    std::map<std::string, int> requests_;
    test_support::ScriptedHttpServer server_;
};

class EventRecovery : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        database_root_ = std::make_unique<TempDir>();
        test_support::generate_fixture_database(database_root_->path(), {"--small", "--events", "2"});
        for (const auto& entry : fs::directory_iterator(database_root_->path() / "3_Records")) {
            events_.push_back(entry.path().filename().string());
        }
        std::sort(events_.begin(), events_.end());
    }
    static void TearDownTestSuite() { database_root_.reset(); }

    void SetUp() override {
        database_ = std::make_unique<test_support::StaticHttpServer>(database_root_->path());
        proxy_ = std::make_unique<DatabaseProxy>(database_->port());
        data_service::set_base_url(proxy_->base_url());
        app::reset_memory_caches();
    }
    void TearDown() override { app::reset_memory_caches(); }

    static const std::string& event() { return events_.front(); }
    static fs::path database_stations() {
        return database_root_->path() / "3_Records" / event() / "Stations";
    }
    static std::string station_path(const std::string& file) {
        return "/3_Records/" + event() + "/Stations/" + file;
    }
    // Station files of the database with a record and a spectrum, sorted.
    static std::vector<std::string> record_files() {
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(database_stations())) {
            const std::string file = entry.path().filename().string();
            if (file.ends_with(".txt") && !file.ends_with("_SA.txt")) files.push_back(file);
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    std::vector<Json> select() const {
        std::vector<Json> values;
        for (const auto& output : app::select_event(event(), cache_.path(), {})) {
            values.push_back(output.is_no_update() ? Json("<no_update>") : output.value());
        }
        return values;
    }
    fs::path cached_stations() const {
        return data_service::cached_event_paths(event(), cache_.path()).folder / "Stations";
    }
    // The message the complete download of the event fails with now; "" when it succeeds.
    std::string complete_download_error() const {
        try {
            data_service::prepare_complete_remote_event(event(), cache_.path());
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }
    // The message the event package route fails with now, or "answered <status>".
    std::string package_error() const {
        try {
            return "answered " + std::to_string(app::download_event_folder(event(), cache_.path()).status);
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    TempDir cache_;
    std::unique_ptr<test_support::StaticHttpServer> database_;
    std::unique_ptr<DatabaseProxy> proxy_;

  private:
    static inline std::unique_ptr<TempDir> database_root_;
    static inline std::vector<std::string> events_;
};

TEST_F(EventRecovery, CopyOfAnUnfinishedDownloadSaysSoAndIsDownloadedAgainLater) {
    const std::size_t all_stations = record_files().size();
    ASSERT_GE(all_stations, 3u);

    // The database goes away after two stations' record and spectrum files.
    const auto records = record_files();
    proxy_->serve_only_station_files({station_path(records[0]), station_path(stem(records[0]) + "_SA.txt"),
                                      station_path(records[1]), station_path(stem(records[1]) + "_SA.txt")});
    auto outputs = select();
    ASSERT_EQ(outputs.size(), app::SELECTION_OUTPUTS.size());
    EXPECT_EQ(outputs[1].size(), 2u);
    // The note says why: which station file failed first is the luck of files fetched side by side.
    const std::string status = outputs[STATUS].get<std::string>();
    const std::string note = OFFLINE + event() +
                             " (download incomplete: 2 stations cached) \u00B7 cannot fetch '" +
                             proxy_->base_url() + "3_Records/" + event() + "/Stations/";
    EXPECT_EQ(status.substr(0, note.size()), note);
    EXPECT_NE(status.find("': the server answered with HTTP status 503"), std::string::npos) << status;
    EXPECT_EQ(outputs[STATUS_CLASS], "status-offline");
    EXPECT_FALSE(
        data_service::download_finished(data_service::cached_event_paths(event(), cache_.path()).folder));
    // The figures still find the partial copy in memory.
    EXPECT_NE(app::event_from_cache(event()), nullptr);

    // With the database back, the pick downloads the rest instead of serving the partial copy.
    proxy_->restore();
    outputs = select();
    EXPECT_EQ(outputs[STATUS], ONLINE + event());
    EXPECT_EQ(outputs[1].size(), all_stations);
    EXPECT_EQ(outputs[STATUS_CLASS], "status-online");

    // The copy of a finished download stands in for the whole event offline, without the note.
    database_->stop();
    app::reset_memory_caches();
    outputs = select();
    EXPECT_EQ(outputs[STATUS], OFFLINE + event());
    EXPECT_EQ(outputs[1].size(), all_stations);
}

// A cached station file cut at a line break still reads as a shorter table, so the load alone cannot
// tell. Against the record of the finished download it no longer has its size: offline the copy is
// incomplete and the note says why the download could not mend it; with the database back, the file is
// fetched again and the event is whole.
TEST_F(EventRecovery, CachedFileCutAtALineBreakMakesTheCopyIncompleteUntilFetchedAgain) {
    select();
    const std::string file = record_files().at(0);
    const std::string good = test_support::read_text_file(database_stations() / file);
    const std::size_t half_line = good.find('\n', good.size() / 2);
    ASSERT_NE(half_line, std::string::npos);
    test_support::write_text_file(cached_stations() / file, good.substr(0, half_line + 1));
    const int before = proxy_->requests(station_path(file));

    // The database lists the event but serves no station file: only the cut one is asked for again.
    proxy_->serve_only_station_files({});
    app::reset_memory_caches();
    auto outputs = select();
    EXPECT_EQ(outputs[1].size(), record_files().size());
    EXPECT_EQ(outputs[STATUS], OFFLINE + event() +
                                   " (download incomplete: " + std::to_string(record_files().size()) +
                                   " stations cached) \u00B7 cannot fetch '" + proxy_->base_url() +
                                   station_path(file).substr(1) +
                                   "': the server answered with HTTP status 503 (Service Unavailable)");
    EXPECT_EQ(outputs[STATUS_CLASS], "status-offline");
    EXPECT_EQ(proxy_->requests(station_path(file)), before + 1);

    proxy_->restore();
    outputs = select();
    EXPECT_EQ(outputs[STATUS], ONLINE + event());
    EXPECT_TRUE(test_support::read_text_file(cached_stations() / file) == good);
    EXPECT_EQ(proxy_->requests(station_path(file)), before + 2);
}

TEST_F(EventRecovery, WhenCopyAndDownloadBothFailTheDownloadErrorIsShown) {
    select();
    for (const auto& file : fs::directory_iterator(cached_stations())) fs::remove(file.path());
    database_->stop();
    app::reset_memory_caches();

    std::string download_error;
    try {
        data_service::prepare_remote_event(event(), cache_.path());
    } catch (const std::exception& error) {
        download_error = error.what();
    }
    ASSERT_FALSE(download_error.empty());

    const auto outputs = select();
    EXPECT_EQ(without_timing(outputs[STATUS].get<std::string>()),
              without_timing("Unable to load " + event() + ": " + download_error));
    EXPECT_EQ(outputs[0], nullptr);
    EXPECT_EQ(outputs[STATUS_CLASS], "<no_update>");
}

TEST_F(EventRecovery, DamagedCachedStationFileIsFetchedAgainOnce) {
    select();
    const std::string file = record_files().at(1);
    const std::string good = test_support::read_text_file(database_stations() / file);

    // Of the file's own size, so that only reading it shows the damage; the others are fetched again by
    // the download already, as their sizes are not the recorded ones.
    std::string random_bytes(good.size(), '\0');
    std::mt19937 generator(7);
    for (char& byte : random_bytes) byte = static_cast<char>(generator() & 0xFF);
    struct Case {
        const char* description;
        std::string damaged;
    };
    const std::vector<Case> cases = {
        {"cut short in a line", good.substr(0, good.find(' ', good.size() / 2))},
        {"words", "these are not accelerations\n"},
        {"random bytes", random_bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        app::reset_memory_caches();
        test_support::write_text_file(cached_stations() / file, c.damaged);
        const int before = proxy_->requests(station_path(file));

        const auto outputs = select();
        EXPECT_EQ(outputs[STATUS], ONLINE + event());
        EXPECT_EQ(outputs[1].size(), record_files().size());
        EXPECT_TRUE(test_support::read_text_file(cached_stations() / file) == good);
        EXPECT_EQ(proxy_->requests(station_path(file)), before + 1);
    }

    // The database's own copy is damaged too: fetched once more, then the table's error is shown.
    app::reset_memory_caches();
    test_support::write_text_file(cached_stations() / file, std::string(good.size() - 1, 'w') + "\n");
    proxy_->serve_instead(station_path(file), "still words\n");
    const int before = proxy_->requests(station_path(file));
    const auto outputs = select();
    EXPECT_EQ(proxy_->requests(station_path(file)), before + 1);
    const std::string status = outputs[STATUS].get<std::string>();
    EXPECT_TRUE(status.starts_with("Unable to load " + event() + ": cannot read table '")) << status;
    EXPECT_NE(status.find(file), std::string::npos) << status;
}

// A station table of the wrong width, or a shaking map cut short or replaced by a page of text, is
// fetched again once while the database answers, as an unreadable table is; a file that stays damaged
// (the database's own copy, or no database) is named in the status, and the event is read again at its
// next pick, so it heals once the database is mended.
TEST_F(EventRecovery, DamagedMapsAndTablesAreFetchedAgainOnceElseNamedInTheStatus) {
    select();
    const fs::path database_maps = database_stations().parent_path() / "Estimated_shaking";
    const fs::path cached_maps = cached_stations().parent_path() / "Estimated_shaking";
    const std::vector<std::string> maps = file_names(database_maps);
    ASSERT_GE(maps.size(), 2u);
    const std::string map = maps.front();
    const std::string map_path = "/3_Records/" + event() + "/Estimated_shaking/" + map;
    const std::string good_map = test_support::read_text_file(database_maps / map);
    const std::string record = record_files().at(1);
    const std::string spectrum = stem(record) + "_SA.txt";

    struct Case {
        const char* description;
        fs::path cached;  // the damaged copy
        std::string served_path;
        std::string damaged;
    };
    const std::vector<Case> cases = {
        {"map cut short", cached_maps / map, map_path, good_map.substr(0, good_map.size() / 2)},
        {"map replaced by a page", cached_maps / map, map_path,
         "<html><body>502 Bad Gateway</body></html>\n"},
        {"record two columns wide", cached_stations() / record, station_path(record), "0.1 0.2\n0.3 0.4\n"},
        {"spectrum of comments only", cached_stations() / spectrum, station_path(spectrum), "# periods\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        app::reset_memory_caches();
        const std::string good = test_support::read_text_file(c.cached);
        test_support::write_text_file(c.cached, c.damaged);
        const int before = proxy_->requests(c.served_path);

        const auto outputs = select();
        EXPECT_EQ(outputs[STATUS], ONLINE + event());
        EXPECT_EQ(outputs[1].size(), record_files().size());
        EXPECT_TRUE(test_support::read_text_file(c.cached) == good);
        EXPECT_EQ(proxy_->requests(c.served_path), before + 1);
    }
    // The healed map is shown.
    EXPECT_TRUE(
        app::update_shakemap(event(), 0).at(0).value().get<std::string>().starts_with("data:image/png"));

    // The database serves a page in place of the map: fetched again at each pick, named, and not kept as
    // the whole event; the figures still find the event. (At the first pick the download also fetches the
    // copy once, as it no longer has the size its record lists.)
    app::reset_memory_caches();
    test_support::write_text_file(cached_maps / map, "<html><body>Not here</body></html>");
    proxy_->serve_instead(map_path, "<html><body>Not here</body></html>");
    for (int pick = 0; pick < 2; ++pick) {
        SCOPED_TRACE(pick);
        const int before = proxy_->requests(map_path);
        const auto outputs = select();
        EXPECT_EQ(outputs[STATUS], ONLINE + event() + " (damaged file: " + map + ")");
        EXPECT_GE(proxy_->requests(map_path), before + 1);
        EXPECT_LE(proxy_->requests(map_path), before + 2);
        EXPECT_EQ(app::update_shakemap(event(), 0).at(0).value(), "");
    }

    // Mended, the next pick heals the map, and the pick after it finds the whole event in memory.
    proxy_->serve_instead(map_path, good_map);
    EXPECT_EQ(select()[STATUS], ONLINE + event());
    EXPECT_TRUE(test_support::read_text_file(cached_maps / map) == good_map);
    EXPECT_EQ(app::update_shakemap(event(), 0).at(0).value().get<std::string>().substr(0, 14),
              "data:image/png");
    std::vector<std::string> stages;
    app::observe_load_progress(
        [&](const std::string&, const app::LoadProgress& progress) { stages.push_back(progress.stage); });
    select();
    app::observe_load_progress({});
    EXPECT_EQ(std::count(stages.begin(), stages.end(), "Loading event from memory"), 1);

    // Without the database nothing can be fetched: the status names every damaged file, in station order,
    // then map order; the copy no longer matches its record, so it is incomplete, and the download's error
    // follows.
    database_->stop();
    app::reset_memory_caches();
    test_support::write_text_file(cached_stations() / record, "0.1 0.2\n");
    test_support::write_text_file(cached_maps / maps.back(), "<html></html>");
    const auto outputs = select();
    const std::string status = outputs[STATUS].get<std::string>();
    const std::string expected =
        OFFLINE + event() + " (download incomplete: " + std::to_string(record_files().size() - 1) +
        " stations cached; damaged files: " + record + ", " + maps.back() + ") \u00B7 cannot fetch ";
    EXPECT_TRUE(status.starts_with(expected)) << status;
    EXPECT_EQ(outputs[1].size(), record_files().size() - 1);
}

// A package is the whole event or no package: a complete download that stops halfway fails the package
// with the download's error, and so does its copy later while the database cannot be asked, until a
// download runs to its end. Nothing is written in place of the package meanwhile.
TEST_F(EventRecovery, PackageOfAnUnfinishedDownloadFailsWithTheDownloadsError) {
    fs::path waveforms;
    for (const auto& entry : fs::directory_iterator(database_stations().parent_path())) {
        if (entry.is_directory() && entry.path().filename().string().ends_with("_waveforms"))
            waveforms = entry.path();
    }
    ASSERT_FALSE(waveforms.empty());
    const std::vector<std::string> waveform_files = file_names(waveforms);
    ASSERT_GE(waveform_files.size(), 2u);
    const std::string failing = waveform_files.back();
    const std::string failing_path =
        "/3_Records/" + event() + "/" + waveforms.filename().string() + "/" + failing;
    const fs::path folder = data_service::cached_event_paths(event(), cache_.path()).folder;
    const fs::path package = cache_.path() / "downloads" / (event() + ".zip");
    const std::string offline_root = test_support::refusing_database_url();

    // The database fails one waveform file: the station files, the maps and the other waveforms arrive.
    proxy_->answer_with_status(failing_path, 503);
    std::string error = package_error();
    EXPECT_NE(error.find(failing), std::string::npos) << error;
    EXPECT_NE(error.find("503"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(folder / "Stations" / record_files().front()));
    EXPECT_FALSE(fs::exists(package));

    // Offline, the copy is still the unfinished one: the download's error again, now the connection's.
    data_service::set_base_url(offline_root);
    error = package_error();
    EXPECT_EQ(without_timing(error), without_timing(complete_download_error()));
    EXPECT_NE(error.find(offline_root.substr(7, offline_root.size() - 8)), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(package));

    // Mended: the download runs to its end, and the package holds every file, bookkeeping left out.
    data_service::set_base_url(proxy_->base_url());
    proxy_->answer_with_status(failing_path, 0);
    EXPECT_EQ(package_error(), "answered 200");
    EXPECT_TRUE(fs::exists(package));
    EXPECT_FALSE(fs::exists(folder / event_package::PACKAGE_DOWNLOAD_MARKER));
    const std::string failing_entry = event() + "/" + waveforms.filename().string() + "/" + failing;
    bool packaged = false;
    for (const auto& entry :
         event_package::package_entries(event(), folder, data_service::cached_workbook_path(cache_.path()))) {
        packaged = packaged || entry.name == failing_entry;
        EXPECT_EQ(entry.name.find("unfinished"), std::string::npos) << entry.name;
    }
    EXPECT_TRUE(packaged);

    // A whole copy is packaged offline, as the cache holds it.
    data_service::set_base_url(offline_root);
    EXPECT_EQ(package_error(), "answered 200");
}

// The copy a pick left when the database went away after two stations: offline, its package fails with
// the download's error instead of passing two stations off as the event.
TEST_F(EventRecovery, OfflinePackageOfACopyWhoseDownloadStoppedFailsWithTheDownloadsError) {
    const auto records = record_files();
    proxy_->serve_only_station_files({station_path(records[0]), station_path(stem(records[0]) + "_SA.txt"),
                                      station_path(records[1]), station_path(stem(records[1]) + "_SA.txt")});
    select();
    data_service::set_base_url(test_support::refusing_database_url());

    const std::string download_error = complete_download_error();
    ASSERT_FALSE(download_error.empty());
    EXPECT_EQ(without_timing(package_error()), without_timing(download_error));
    EXPECT_FALSE(fs::exists(cache_.path() / "downloads" / (event() + ".zip")));
}

}  // namespace
