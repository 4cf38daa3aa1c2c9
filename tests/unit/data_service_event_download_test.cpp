#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/error.h"
#include "data_service/catalogue.h"
#include "data_service/database_urls.h"
#include "data_service/disk_cache.h"
#include "data_service/download_record.h"
#include "data_service/event_download.h"
#include "data_service/http_client.h"
#include "support/scripted_http_server.h"
#include "support/shared_link.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using data_service::EventPaths;
using data_service::ProgressCallback;
using test_support::read_text_file;
using test_support::TempDir;
using test_support::write_text_file;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr const char* EVENT = "2024-05-20_01-02-03_UTC";
const std::string EVENT_DIR = std::string("3_Records/") + EVENT + "/";

using Reports = std::vector<std::pair<int, std::string>>;

// A catalogue workbook with one event sheet per name, each with a label row.
std::string catalogue_bytes(const std::vector<std::string>& events) {
    TempDir dir;
    const fs::path path = dir / "catalogue.xlsx";
    lxw_workbook* workbook = workbook_new(path.string().c_str());
    for (const auto& name : events) {
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, name.c_str());
        worksheet_write_string(sheet, 0, 0, "Station", nullptr);
    }
    if (workbook_close(workbook) != LXW_NO_ERROR) throw std::runtime_error("cannot write the catalogue");
    return read_text_file(path);
}

enum class Fault { None, ServerError, CloseHalfway, Stall };

// A records database held in memory behind a scripted server: listings are generated from the files
// and folders added, and every request is counted by path and by client port (one port, one connection).
class FakeDatabase {
  public:
    FakeDatabase()
        : server_([this](const httplib::Request& request, httplib::Response& response) {
              answer(request, response);
          }) {
        server_.raw().set_keep_alive_max_count(1000);
        server_.raw().set_tcp_nodelay(true);
        files_["1_Earthquakes/" + std::string(data_service::WORKBOOK_FILE_NAME)] = catalogue_bytes({EVENT});
        data_service::set_base_url(server_.base_url());
    }

    // Adds a file (and the links to it and to its folders in the listings above it).
    void add_file(const std::string& path, std::string body) {
        add_link(path);
        std::lock_guard lock(mutex_);
        files_[path] = std::move(body);
    }
    // Replaces a listing's links outright.
    void set_links(const std::string& folder, std::vector<std::string> links) {
        std::lock_guard lock(mutex_);
        listings_[folder] = std::move(links);
    }
    // Answers keep their connection open for the next request only while this is on; otherwise each
    // answer closes it, so that the server can stop without waiting for an idle connection.
    void keep_connections_alive(bool on) {
        std::lock_guard lock(mutex_);
        keep_alive_ = on;
    }
    std::string url(const std::string& path) const { return server_.base_url() + path; }
    void set_fault(const std::string& path, Fault fault) {
        std::lock_guard lock(mutex_);
        faults_[path] = fault;
    }
    int hits(const std::string& path) const {
        std::lock_guard lock(mutex_);
        const auto found = hits_.find(path);
        return found == hits_.end() ? 0 : found->second;
    }
    // The answer to `path` waits this long before it starts (other answers go on meanwhile).
    void set_delay(const std::string& path, std::chrono::milliseconds delay) {
        std::lock_guard lock(mutex_);
        delays_[path] = delay;
    }
    // The answer to `path` waits until `other` has been asked for (at most `patience`), to show that the
    // two requests travel side by side.
    void hold_until_asked(const std::string& path, const std::string& other,
                          std::chrono::milliseconds patience) {
        std::lock_guard lock(mutex_);
        holds_[path] = {other, patience};
    }
    // How many held answers gave up waiting for the request they waited for.
    int holds_timed_out() const {
        std::lock_guard lock(mutex_);
        return holds_timed_out_;
    }
    int total_hits() const { return server_.requests(); }
    // The most answers that were being made at one time.
    int most_at_once() const { return most_at_once_.load(); }
    // Waits until a stalled answer has found its client gone; false if it never did.
    bool stalled_answer_cut_off() {
        std::unique_lock lock(mutex_);
        return cut_off_changed_.wait_for(lock, std::chrono::seconds(20), [this] { return stall_cut_off_; });
    }
    std::size_t connections() const {
        std::lock_guard lock(mutex_);
        return ports_.size();
    }
    // The files below `folder` are sent through one link of `bytes_per_second` shared by all of them.
    void share_link(const std::string& folder, double bytes_per_second) {
        std::lock_guard lock(mutex_);
        linked_folder_ = folder;
        link_ = std::make_shared<test_support::SharedLink>(bytes_per_second);
    }

  private:
    void add_link(const std::string& path) {
        std::lock_guard lock(mutex_);
        std::string child = path;
        while (true) {
            const bool is_folder = child.ends_with('/');
            const auto cut = child.find_last_of('/', is_folder ? child.size() - 2 : std::string::npos);
            const std::string parent = cut == std::string::npos ? "" : child.substr(0, cut + 1);
            const std::string link = child.substr(parent.size());
            auto& links = listings_[parent];
            if (std::find(links.begin(), links.end(), link) != links.end()) return;
            links.push_back(link);
            if (parent.empty()) return;
            child = parent;
        }
    }

    void answer(const httplib::Request& request, httplib::Response& response) {
        const std::string path = request.path.substr(1);
        struct InFlight {
            std::atomic<int>& now;
            explicit InFlight(std::atomic<int>& count, std::atomic<int>& most) : now(count) {
                const int current = ++now;
                int seen = most.load();
                while (current > seen && !most.compare_exchange_weak(seen, current)) {
                }
            }
            ~InFlight() { --now; }
        } in_flight(in_flight_, most_at_once_);
        std::chrono::milliseconds delay{0};
        {
            std::lock_guard lock(mutex_);
            if (const auto found = delays_.find(path); found != delays_.end()) delay = found->second;
        }
        std::this_thread::sleep_for(delay);
        std::unique_lock lock(mutex_);
        ++asked_[path];
        asked_changed_.notify_all();
        if (const auto hold = holds_.find(path); hold != holds_.end()) {
            const auto [other, patience] = hold->second;
            if (!asked_changed_.wait_for(lock, patience, [&] { return asked_[other] > 0; }))
                ++holds_timed_out_;
        }
        ++hits_[path];
        ports_.insert(request.remote_port);
        if (!keep_alive_) response.set_header("Connection", "close");
        const auto fault = faults_.find(path);
        if (fault != faults_.end() && fault->second == Fault::ServerError) {
            response.status = 500;
            return;
        }
        if (const auto listing = listings_.find(path); listing != listings_.end()) {
            std::string page = "<html><body><a href=\"?C=N;O=D\">Name</a>\n";
            for (const auto& link : listing->second) page += "<a href=\"" + link + "\">" + link + "</a>\n";
            response.set_content(page + "</body></html>", "text/html");
            return;
        }
        const auto file = files_.find(path);
        if (file == files_.end()) {
            response.status = 404;
            return;
        }
        if (fault != faults_.end() && fault->second == Fault::CloseHalfway) {
            // Promises twice the body, sends half of it and drops the connection.
            const std::string half = file->second.substr(0, file->second.size() / 2);
            response.set_content_provider(file->second.size() * 2, "application/octet-stream",
                                          [half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              if (offset == 0) sink.write(half.data(), half.size());
                                              return offset == 0;
                                          });
            return;
        }
        if (fault != faults_.end() && fault->second == Fault::Stall) {
            // Sends a byte now and then, far from the whole body, until the client goes away.
            response.set_content_provider(file->second.size(), "application/octet-stream",
                                          [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                              if (offset < 1000 && sink.write("s", 1)) return true;
                                              std::lock_guard cut_lock(mutex_);
                                              stall_cut_off_ = offset < 1000;
                                              cut_off_changed_.notify_all();
                                              return false;
                                          });
            return;
        }
        if (link_ && path.starts_with(linked_folder_))
            return link_->send(response, file->second, "application/octet-stream");
        response.set_content(file->second, "application/octet-stream");
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> listings_;
    std::map<std::string, std::string> files_;
    std::map<std::string, Fault> faults_;
    std::map<std::string, int> hits_;
    std::map<std::string, std::chrono::milliseconds> delays_;
    std::map<std::string, int> asked_;
    std::map<std::string, std::pair<std::string, std::chrono::milliseconds>> holds_;
    std::condition_variable_any asked_changed_;
    int holds_timed_out_ = 0;
    std::set<int> ports_;
    bool keep_alive_ = false;
    std::atomic<int> in_flight_{0};
    std::atomic<int> most_at_once_{0};
    bool stall_cut_off_ = false;
    std::condition_variable_any cut_off_changed_;
    std::string linked_folder_;
    std::shared_ptr<test_support::SharedLink> link_;  // kept by the answers that send through it
    test_support::ScriptedHttpServer server_;         // last: stops answering before the tables go
};

class EventDownload : public testing::Test {
  protected:
    void SetUp() override { data_service::reset_catalogue_refresh_record(); }

    ProgressCallback recorder() {
        return [this](int percent, const std::string& stage) { reports_.emplace_back(percent, stage); };
    }
    EventPaths download(const std::string& event = EVENT) {
        return data_service::prepare_remote_event(event, cache_.path(), recorder());
    }
    EventPaths download_complete(const std::string& event = EVENT) {
        return data_service::prepare_complete_remote_event(event, cache_.path(), recorder());
    }
    std::string download_error() {
        try {
            download();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }
    fs::path event_folder() const { return cache_ / "events" / EVENT; }
    // The names in a cache folder, sorted; temporary files would show up here.
    std::vector<std::string> names_in(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    FakeDatabase db_;
    TempDir cache_;
    Reports reports_;
};

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    const std::pair<double, int> cases[] = {{18.5, 18}, {6.5, 6},   {1.5, 2},     {0.5, 0},
                                            {2.5, 2},   {3.5, 4},   {12.333, 12}, {24.667, 25},
                                            {0.0, 0},   {37.0, 37}, {-2.5, -2}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(data_service::round_half_even(value), expected) << value;
}

TEST_F(EventDownload, OrdinaryDownloadReportsEachStepAndFillsTheCache) {
    db_.add_file(EVENT_DIR + "Stations/a.txt", "1 2 3\n");
    db_.add_file(EVENT_DIR + "Stations/a_SA.txt", "0.1 1 2 3\n");
    db_.add_file(EVENT_DIR + "Estimated_shaking/pga.png", "png");
    db_.add_file(EVENT_DIR + "Estimated_shaking/sa.JPG", "jpg");
    db_.add_file(EVENT_DIR + "RAN_unprocessed_waveforms/x.asc", "ran");
    db_.add_file(EVENT_DIR + "INGV_processed_waveforms/y.asc", "ingv");
    db_.add_file(EVENT_DIR + "event.xlsx", "book");

    const EventPaths paths = download();
    EXPECT_EQ(paths, data_service::cached_event_paths(EVENT, cache_.path()));
    EXPECT_TRUE(fs::is_regular_file(paths.workbook));
    EXPECT_THAT(reports_,
                ElementsAre(std::pair(12, "Downloading the general catalogue"),
                            std::pair(25, "Downloading station records and spectra"),
                            std::pair(43, "Downloading Stations"), std::pair(62, "Downloading Stations"),
                            std::pair(65, "Downloading estimated shaking maps"),
                            std::pair(71, "Downloading Estimated_shaking"),
                            std::pair(78, "Downloading Estimated_shaking")));
    EXPECT_EQ(read_text_file(event_folder() / "Stations" / "a_SA.txt"), "0.1 1 2 3\n");
    EXPECT_EQ(read_text_file(event_folder() / "Estimated_shaking" / "sa.JPG"), "jpg");
    // The waveform folders are made, empty; the event workbook waits for the complete download.
    EXPECT_THAT(names_in(event_folder()),
                ElementsAre("Estimated_shaking", "INGV_processed_waveforms", "RAN_unprocessed_waveforms",
                            "Stations", data_service::DOWNLOAD_RECORD_FILE));
    EXPECT_THAT(names_in(event_folder() / "RAN_unprocessed_waveforms"), IsEmpty());
    EXPECT_THAT(names_in(event_folder() / "INGV_processed_waveforms"), IsEmpty());
    EXPECT_EQ(db_.hits(EVENT_DIR + "RAN_unprocessed_waveforms/"), 0);
}

TEST_F(EventDownload, StationListingKeepsOnlyTextFiles) {
    const std::string stations = EVENT_DIR + "Stations/";
    db_.add_file(stations + "A.TXT", "a");
    db_.add_file(stations + "b.txt", "b");
    db_.add_file(stations + "notes.pdf", "pdf");
    db_.add_file(stations + "old/c.txt", "c");
    db_.add_file("elsewhere/d.txt", "d");
    db_.set_links(stations, {"../", "A.TXT", "old/", "notes.pdf", "b.txt?download=1", "#top",
                             "/elsewhere/d.txt", "%2E%2E", "e\\..\\"});

    download();
    EXPECT_THAT(names_in(event_folder() / "Stations"), ElementsAre("A.TXT", "b.txt", "d.txt"));
    EXPECT_EQ(read_text_file(event_folder() / "Stations" / "d.txt"), "d");
    EXPECT_EQ(db_.hits(stations + "notes.pdf"), 0);
    EXPECT_EQ(db_.hits(stations + "old/"), 0);
    EXPECT_EQ(db_.hits(stations + "old/c.txt"), 0);
    // Three candidates: 25 + R(37 k / 3) gives 37, 50, 62; no shaking maps, so nothing after 62.
    std::vector<int> percents;
    for (const auto& report : reports_) percents.push_back(report.first);
    EXPECT_THAT(percents, ElementsAre(12, 25, 37, 50, 62));
    EXPECT_FALSE(fs::exists(event_folder() / "Estimated_shaking"));
}

TEST_F(EventDownload, StopsWithTheExactMessages) {
    const struct {
        const char* name;
        std::vector<std::string> links;
        std::string event;
        std::string message;
        std::vector<int> percents;
    } cases[] = {
        {"no Stations link",
         {"Estimated_shaking/"},
         EVENT,
         "The online event 2024-05-20_01-02-03_UTC has no Stations directory.",
         {12}},
        {"without the slash",
         {"Stations"},
         EVENT,
         "The online event 2024-05-20_01-02-03_UTC has no Stations directory.",
         {12}},
        {"absolute link",
         {"/" + EVENT_DIR + "Stations/"},
         EVENT,
         "The online event 2024-05-20_01-02-03_UTC has no Stations directory.",
         {12}},
        {"space in the identifier",
         {"Stations/"},
         "2024-05-20 01-02-03_UTC",
         "Invalid event identifier.",
         {}},
        {"event not in the catalogue",
         {"Stations/"},
         "2024-05-21_01-02-03_UTC",
         "The online catalogue does not yet contain 2024-05-21_01-02-03_UTC.",
         {12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        data_service::reset_catalogue_refresh_record();
        db_.set_links(EVENT_DIR, c.links);
        reports_.clear();
        const int hits_before = db_.total_hits();
        try {
            download(c.event);
            ADD_FAILURE() << "no error";
        } catch (const viewer::Error& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        std::vector<int> percents;
        for (const auto& report : reports_) percents.push_back(report.first);
        EXPECT_EQ(percents, c.percents);
        if (c.percents.empty()) {
            EXPECT_EQ(db_.total_hits(), hits_before);
        }
        EXPECT_FALSE(fs::exists(event_folder() / "Stations"));
    }
}

TEST_F(EventDownload, CachedFilesAreNotFetchedAgainButEmptyOnesAre) {
    db_.add_file(EVENT_DIR + "Stations/a.txt", "remote a");
    db_.add_file(EVENT_DIR + "Stations/b.txt", "remote b");
    db_.add_file(EVENT_DIR + "Estimated_shaking/m.png", "remote m");
    write_text_file(event_folder() / "Stations" / "a.txt", "local a");
    write_text_file(event_folder() / "Stations" / "b.txt", "");

    download();
    EXPECT_EQ(read_text_file(event_folder() / "Stations" / "a.txt"), "local a");
    EXPECT_EQ(read_text_file(event_folder() / "Stations" / "b.txt"), "remote b");
    EXPECT_EQ(db_.hits(EVENT_DIR + "Stations/a.txt"), 0);

    const Reports first = reports_;
    reports_.clear();
    download();
    EXPECT_EQ(reports_, first);
    EXPECT_EQ(db_.hits(EVENT_DIR + "Stations/b.txt"), 1);
    EXPECT_EQ(db_.hits(EVENT_DIR + "Estimated_shaking/m.png"), 1);
    EXPECT_EQ(db_.hits(EVENT_DIR + "Stations/"), 2);  // listings are read every time
    // Within the refresh window the cached catalogue with the event's sheet serves.
    EXPECT_EQ(db_.hits("1_Earthquakes/" + std::string(data_service::WORKBOOK_FILE_NAME)), 1);
}

// A folder where a station file, a spectrum file or a shaking map belongs (left by another program or an
// older version) is moved aside with what it holds, under a unique name beside it, and the file is stored.
TEST_F(EventDownload, AFolderInAFilesPlaceIsMovedAsideWithWhatItHolds) {
    db_.add_file(EVENT_DIR + "Stations/a.txt", "remote a");
    db_.add_file(EVENT_DIR + "Stations/a_SA.txt", "remote spectrum");
    db_.add_file(EVENT_DIR + "Estimated_shaking/m.png", "remote map");
    const fs::path stations = event_folder() / "Stations";
    write_text_file(stations / "a.txt" / "kept.txt", "someone's file");
    fs::create_directories(stations / "a_SA.txt");
    fs::create_directories(stations / "a_SA.txt.moved-aside");  // an earlier folder moved aside
    fs::create_directories(event_folder() / "Estimated_shaking" / "m.png" / "inner");

    testing::internal::CaptureStderr();
    download();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_THAT(said, HasSubstr("moved the folder '" + (stations / "a.txt").string() + "'"));
    EXPECT_THAT(said, HasSubstr("'" + (stations / "a_SA.txt.moved-aside-2").string() + "'"));
    EXPECT_EQ(read_text_file(stations / "a.txt"), "remote a");
    EXPECT_EQ(read_text_file(stations / "a_SA.txt"), "remote spectrum");
    EXPECT_EQ(read_text_file(event_folder() / "Estimated_shaking" / "m.png"), "remote map");
    EXPECT_EQ(read_text_file(stations / "a.txt.moved-aside" / "kept.txt"), "someone's file");
    EXPECT_TRUE(fs::is_directory(stations / "a_SA.txt.moved-aside"));
    EXPECT_TRUE(fs::is_directory(stations / "a_SA.txt.moved-aside-2"));
    EXPECT_TRUE(fs::is_directory(event_folder() / "Estimated_shaking" / "m.png.moved-aside" / "inner"));
}

// The record of a finished download lists every file of the folders it fetched from with its size. A file
// that no longer has its listed size (cut at a line break, emptied, grown) is fetched again and put in
// place of the cached copy, which would otherwise count as present (the cache is only ever added to) and
// stand for the event for good. Under an earlier version's record, which lists no sizes,
// a file with content is trusted as it always was.
TEST_F(EventDownload, TheRecordListsEachFileWithItsSizeAndAFileChangedSinceIsFetchedAgain) {
    const std::string record = "1 2 3\n4 5 6\n";
    db_.add_file(EVENT_DIR + "Stations/a.txt", record);
    db_.add_file(EVENT_DIR + "Stations/a_SA.txt", "0.1 1 2 3\n");
    db_.add_file(EVENT_DIR + "Estimated_shaking/m.png", "png bytes");
    const fs::path a = event_folder() / "Stations" / "a.txt";
    const fs::path map = event_folder() / "Estimated_shaking" / "m.png";

    download();
    const data_service::DownloadRecord written = data_service::read_download_record(event_folder());
    ASSERT_EQ(written.kind, data_service::DownloadRecord::Kind::Listed);
    EXPECT_THAT(written.files, ElementsAre(data_service::RecordedFile{"Estimated_shaking/m.png", 9},
                                           data_service::RecordedFile{"Stations/a.txt", record.size()},
                                           data_service::RecordedFile{"Stations/a_SA.txt", 10}));

    const struct {
        const char* name;
        fs::path file;
        std::string damaged;
        bool earlier_record;
        bool fetched_again;
    } cases[] = {
        {"a station file cut at a line break", a, "1 2 3\n", false, true},
        {"a station file grown", a, record + "7 8 9\n", false, true},
        {"a map cut short", map, "png", false, true},
        {"under an earlier version's record", a, "1 2 3\n", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string remote_path = EVENT_DIR + fs::relative(c.file, event_folder()).generic_string();
        const std::string remote = read_text_file(c.file);
        download();  // a record listing the file as it is
        if (c.earlier_record)
            write_text_file(event_folder() / data_service::DOWNLOAD_RECORD_FILE,
                            "The download of this event finished; every listed file is in this folder.\n");
        write_text_file(c.file, c.damaged);
        const int hits = db_.hits(remote_path);

        download();
        EXPECT_EQ(db_.hits(remote_path), hits + (c.fetched_again ? 1 : 0));
        EXPECT_EQ(read_text_file(c.file), c.fetched_again ? remote : c.damaged);
        EXPECT_TRUE(data_service::read_download_record(event_folder()).matches(event_folder()));
        EXPECT_EQ(db_.hits(EVENT_DIR + "Stations/a_SA.txt"), 1);
        write_text_file(c.file, remote);
    }
}

// The complete download adds the event workbooks and waveform files to the record; an ordinary download
// afterwards keeps them listed, so that the next complete download still fetches a damaged one again.
TEST_F(EventDownload, TheCompleteDownloadsFilesStayListedAfterAnOrdinaryDownload) {
    db_.add_file(EVENT_DIR + "Stations/a.txt", "1 2 3\n");
    db_.add_file(EVENT_DIR + "event.xlsx", "book");
    db_.add_file(EVENT_DIR + "RAN_unprocessed_waveforms/x.asc", "1\n2\n3\n");
    download_complete();
    download();
    const auto paths = [](const data_service::DownloadRecord& record) {
        std::vector<std::string> found;
        for (const auto& file : record.files) found.push_back(file.path);
        return found;
    };
    EXPECT_THAT(paths(data_service::read_download_record(event_folder())),
                ElementsAre("RAN_unprocessed_waveforms/x.asc", "Stations/a.txt", "event.xlsx"));

    const fs::path waveform = event_folder() / "RAN_unprocessed_waveforms" / "x.asc";
    write_text_file(waveform, "1\n");
    EXPECT_FALSE(data_service::read_download_record(event_folder()).matches(event_folder()));
    download_complete();
    EXPECT_EQ(read_text_file(waveform), "1\n2\n3\n");
    EXPECT_EQ(db_.hits(EVENT_DIR + "RAN_unprocessed_waveforms/x.asc"), 2);
    EXPECT_EQ(db_.hits(EVENT_DIR + "event.xlsx"), 1);
}

TEST_F(EventDownload, FailureHalfwayKeepsWhatArrivedAndTheNextDownloadResumes) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) db_.add_file(EVENT_DIR + "Stations/" + name, name);
    db_.set_fault(EVENT_DIR + "Stations/b.txt", Fault::ServerError);

    EXPECT_THAT(download_error(), HasSubstr("b.txt"));
    // One report for each file in place, nothing for the failed one or after it.
    const auto kept = names_in(event_folder() / "Stations");
    EXPECT_THAT(kept, testing::Not(testing::Contains("b.txt")));
    const std::vector<int> all = {12, 25, 37, 50};
    const std::vector<int> expected(all.begin(), all.begin() + 2 + static_cast<long>(kept.size()));
    std::vector<int> percents;
    for (const auto& report : reports_) percents.push_back(report.first);
    EXPECT_EQ(percents, expected);
    EXPECT_FALSE(data_service::download_finished(event_folder()));

    db_.set_fault(EVENT_DIR + "Stations/b.txt", Fault::None);
    download();
    EXPECT_TRUE(data_service::download_finished(event_folder()));
    EXPECT_THAT(names_in(event_folder() / "Stations"), ElementsAre("a.txt", "b.txt", "c.txt"));
    // A file in place is not fetched again; one whose transfer the failure cut off is.
    const bool a_was_kept = std::find(kept.begin(), kept.end(), "a.txt") != kept.end();
    EXPECT_EQ(db_.hits(EVENT_DIR + "Stations/a.txt"), a_was_kept ? 1 : 2);
    EXPECT_EQ(read_text_file(event_folder() / "Stations" / "b.txt"), "b.txt");
}

TEST_F(EventDownload, ConnectionClosedHalfwayLeavesNoFile) {
    db_.add_file(EVENT_DIR + "Stations/a.txt", std::string(200000, '1'));
    db_.add_file(EVENT_DIR + "Estimated_shaking/big.png", std::string(300000, 'p'));
    db_.set_fault(EVENT_DIR + "Estimated_shaking/big.png", Fault::CloseHalfway);
    // A zero-byte file from an earlier attempt stays as it was: no partial content replaces it.
    write_text_file(event_folder() / "Estimated_shaking" / "big.png", "");

    EXPECT_THAT(download_error(), HasSubstr("big.png"));
    EXPECT_THAT(names_in(event_folder() / "Estimated_shaking"), ElementsAre("big.png"));
    EXPECT_EQ(fs::file_size(event_folder() / "Estimated_shaking" / "big.png"), 0u);
    // a.txt travels in the same batch, and the failure stops what has not finished: whether a.txt was whole
    // by then is up to the machine, but it is never there in part.
    const fs::path station = event_folder() / "Stations" / "a.txt";
    if (fs::exists(station)) {
        EXPECT_EQ(fs::file_size(station), 200000u);
    }
    if (fs::exists(station.parent_path())) {
        EXPECT_THAT(names_in(station.parent_path()), testing::IsSubsetOf({"a.txt"}));
    }
}

TEST_F(EventDownload, LinksTheViewerCannotUseAreSkippedNotFatal) {
    // Another server, as a database link to a mirror or a different port would reach.
    test_support::ScriptedHttpServer elsewhere([](const httplib::Request&, httplib::Response& response) {
        response.set_header("Connection", "close");
        response.set_content("not from the database", "text/plain");
    });
    const std::string stations = EVENT_DIR + "Stations/";
    db_.add_file(stations + "a.txt", "1 2 3\n");
    db_.add_file(stations + "a_SA.txt", "0.1 1 2 3\n");
    const std::string too_long(300, 'n');
    const std::string longest(251, 'm');  // with ".txt", 255 bytes: the longest name a file system holds
    db_.add_file(stations + longest + ".txt", "kept");
    db_.add_file(stations + too_long + ".txt", "too long");
    db_.add_file(stations + "CON.txt", "a device name on Windows");
    db_.set_links(stations,
                  {"a.txt", "file:///etc/hostname.txt", elsewhere.base_url() + "mirror.txt",
                   too_long + ".txt", "a_SA.txt", longest + ".txt", "CON.txt", "ctl%01%1b%5b31m.txt"});
    const std::string ran = EVENT_DIR + "RAN_unprocessed_waveforms/";
    db_.add_file(ran + "x.asc", "x");
    db_.add_file(EVENT_DIR + "a.xlsx", "book a");
    db_.set_links(EVENT_DIR,
                  {"Stations/", "a.xlsx", elsewhere.base_url() + "b.xlsx", "RAN_unprocessed_waveforms/",
                   elsewhere.base_url() + "INGV_processed_waveforms/"});

    download_complete();
    EXPECT_THAT(names_in(event_folder() / "Stations"), ElementsAre("a.txt", "a_SA.txt", longest + ".txt"));
    EXPECT_THAT(names_in(event_folder()),
                ElementsAre("RAN_unprocessed_waveforms", "Stations", "a.xlsx", "download_finished.txt"));
    EXPECT_THAT(names_in(event_folder() / "RAN_unprocessed_waveforms"), ElementsAre("x.asc"));
    EXPECT_EQ(elsewhere.requests(), 0);
    EXPECT_EQ(db_.hits(stations + too_long + ".txt"), 0);
    EXPECT_EQ(db_.hits(stations + "CON.txt"), 0);
    // Only the three usable station files count for the progress: 25 + R(37 k / 3).
    std::vector<int> percents;
    for (const auto& report : reports_) percents.push_back(report.first);
    EXPECT_THAT(percents, testing::IsSupersetOf({37, 50, 62}));
}

TEST_F(EventDownload, FilesStreamToDiskAndOversizedOnesAreRefused) {
    db_.add_file(EVENT_DIR + "Stations/a.txt", std::string(3 << 20, '1'));
    db_.add_file(EVENT_DIR + "Stations/b.txt", std::string(5000, '2'));
    const data_service::HttpOptions saved = data_service::request_options();
    data_service::HttpOptions limits;
    limits.max_body_bytes = 4 << 20;
    data_service::set_request_options(limits);
    download();
    EXPECT_EQ(fs::file_size(event_folder() / "Stations" / "a.txt"), std::size_t{3} << 20);

    db_.add_file(EVENT_DIR + "Stations/c.txt", std::string(5 << 20, '3'));
    const std::string message = download_error();
    data_service::set_request_options(saved);
    EXPECT_THAT(message, HasSubstr("c.txt"));
    EXPECT_THAT(message, HasSubstr("larger than 4 MiB, the most the viewer accepts for one file"));
    // Nothing of the refused file remains, not even its partial download.
    EXPECT_THAT(names_in(event_folder() / "Stations"), ElementsAre("a.txt", "b.txt"));
}

TEST_F(EventDownload, FilesOfADownloadShareAFewKeptAliveConnections) {
    for (int i = 0; i < 40; ++i)
        db_.add_file(EVENT_DIR + "Stations/s" + std::to_string(i) + ".txt", "1 2 3\n");
    db_.keep_connections_alive(true);
    download();
    EXPECT_EQ(names_in(event_folder() / "Stations").size(), 40u);
    // One connection for the catalogue, and one for each transfer place of the listings and files.
    EXPECT_LE(db_.connections(), 1 + data_service::MAX_CONCURRENT_TRANSFERS);
    db_.keep_connections_alive(false);
    data_service::request(db_.url(EVENT_DIR));  // this answer closes the connection
}

TEST_F(EventDownload, AnswersOutOfOrderLeaveTheReportsUnchanged) {
    // The later a file comes in the listing, the sooner its answer: they finish in reverse order.
    for (int i = 0; i < 8; ++i) {
        const std::string path = EVENT_DIR + "Stations/s" + std::to_string(i) + ".txt";
        db_.add_file(path, std::string(1000 + i, static_cast<char>('a' + i)));
        db_.set_delay(path, std::chrono::milliseconds(40 * (8 - i)));
    }
    for (int i = 0; i < 3; ++i) {
        const std::string path = EVENT_DIR + "Estimated_shaking/m" + std::to_string(i) + ".png";
        db_.add_file(path, "png " + std::to_string(i));
        db_.set_delay(path, std::chrono::milliseconds(40 * (3 - i)));
    }

    download();
    const std::string stations = "Downloading Stations";
    const std::string maps = "Downloading Estimated_shaking";
    EXPECT_THAT(reports_,
                ElementsAre(std::pair(12, "Downloading the general catalogue"),
                            std::pair(25, "Downloading station records and spectra"), std::pair(30, stations),
                            std::pair(34, stations), std::pair(39, stations), std::pair(43, stations),
                            std::pair(48, stations), std::pair(53, stations), std::pair(57, stations),
                            std::pair(62, stations), std::pair(65, "Downloading estimated shaking maps"),
                            std::pair(69, maps), std::pair(74, maps), std::pair(78, maps)));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(read_text_file(event_folder() / "Stations" / ("s" + std::to_string(i) + ".txt")),
                  std::string(1000 + i, static_cast<char>('a' + i)));
    }
    EXPECT_EQ(read_text_file(event_folder() / "Estimated_shaking" / "m2.png"), "png 2");
    // The files travelled side by side, never more of them than the limit.
    EXPECT_EQ(db_.most_at_once(), static_cast<int>(data_service::MAX_CONCURRENT_TRANSFERS));
}

TEST_F(EventDownload, FirstFailureCancelsTheOtherTransfersAndLeavesNoPartialFile) {
    const std::string stations = EVENT_DIR + "Stations/";
    for (const Fault fault : {Fault::ServerError, Fault::CloseHalfway}) {
        SCOPED_TRACE(static_cast<int>(fault));
        TempDir cache;
        db_.add_file(stations + "a.txt", "whole a");
        db_.add_file(stations + "b.txt", std::string(100000, 'b'));
        db_.add_file(stations + "c.txt", std::string(100000, 'c'));
        db_.add_file(stations + "d.txt", "whole d");
        db_.add_file(EVENT_DIR + "Estimated_shaking/m.png", "png");
        // a arrives at once, b fails a little later, c stalls and d is still on its way.
        db_.set_delay(stations + "b.txt", std::chrono::milliseconds(300));
        db_.set_fault(stations + "b.txt", fault);
        db_.set_fault(stations + "c.txt", Fault::Stall);
        db_.set_delay(stations + "d.txt", std::chrono::milliseconds(1000));
        reports_.clear();

        std::string message = "no error";
        try {
            data_service::prepare_remote_event(EVENT, cache.path(), recorder());
        } catch (const viewer::Error& error) {
            message = error.what();
        }
        EXPECT_TRUE(db_.stalled_answer_cut_off());
        // The message is the one a single fetch of the file gives.
        db_.set_delay(stations + "b.txt", std::chrono::milliseconds(0));
        try {
            data_service::request(db_.url(stations + "b.txt"), [](std::string_view) {});
            ADD_FAILURE() << "no error";
        } catch (const viewer::Error& error) {
            EXPECT_EQ(message, error.what());
        }
        const fs::path folder = cache / "events" / EVENT;
        EXPECT_THAT(names_in(folder / "Stations"), ElementsAre("a.txt"));
        EXPECT_EQ(read_text_file(folder / "Stations" / "a.txt"), "whole a");
        EXPECT_THAT(reports_, ElementsAre(std::pair(12, "Downloading the general catalogue"),
                                          std::pair(25, "Downloading station records and spectra"),
                                          std::pair(34, "Downloading Stations")));
        EXPECT_FALSE(data_service::download_finished(folder));

        // Once the server is well again the download completes without fetching a again.
        const int a_hits = db_.hits(stations + "a.txt");
        db_.set_fault(stations + "b.txt", Fault::None);
        db_.set_fault(stations + "c.txt", Fault::None);
        db_.set_delay(stations + "d.txt", std::chrono::milliseconds(0));
        data_service::prepare_remote_event(EVENT, cache.path());
        EXPECT_THAT(names_in(folder / "Stations"), ElementsAre("a.txt", "b.txt", "c.txt", "d.txt"));
        EXPECT_EQ(fs::file_size(folder / "Stations" / "c.txt"), 100000u);
        EXPECT_EQ(db_.hits(stations + "a.txt"), a_hits);
        EXPECT_TRUE(data_service::download_finished(folder));
    }
}

TEST_F(EventDownload, AFileBelowTheMinimumRateFailsTheDownloadAsASingleFetchWould) {
    const std::string stalled = EVENT_DIR + "Stations/c.txt";
    db_.add_file(EVENT_DIR + "Stations/a.txt", "whole a");
    db_.add_file(stalled, std::string(100000, 'c'));
    db_.set_fault(stalled, Fault::Stall);
    const data_service::HttpOptions saved = data_service::request_options();
    data_service::set_request_options({.minimum_rate_window_seconds = 1});

    const std::string message = download_error();
    std::string single = "no error";
    try {
        data_service::request(db_.url(stalled), [](std::string_view) {});
    } catch (const viewer::Error& error) {
        single = error.what();
    }
    data_service::set_request_options(saved);
    EXPECT_THAT(message, HasSubstr("the server sent less than 1024 bytes a second for 1 second"));
    EXPECT_EQ(message, single);
    EXPECT_THAT(names_in(event_folder() / "Stations"), ElementsAre("a.txt"));
}

// The request options of a test, the earlier ones back at its end.
class ScopedRequestOptions {
  public:
    explicit ScopedRequestOptions(const data_service::HttpOptions& options) {
        data_service::set_request_options(options);
    }
    ScopedRequestOptions(const ScopedRequestOptions&) = delete;
    ScopedRequestOptions& operator=(const ScopedRequestOptions&) = delete;
    ~ScopedRequestOptions() { data_service::set_request_options(saved_); }

  private:
    data_service::HttpOptions saved_ = data_service::request_options();
};

// Six station files travel side by side over one slow link. Each transfer gets a sixth of the link, so
// at three times the minimum rate each one alone stays below it; the link as a whole moves well, and
// the download must succeed. At a quarter of the minimum rate the link itself is too slow: the download
// fails as a single fetch below the rate does, and leaves no partial file.
TEST_F(EventDownload, FilesSideBySideAreHeldToTheMinimumRateTogether) {
    const std::string stations = EVENT_DIR + "Stations/";
    constexpr long MINIMUM_RATE = 1024;
    for (int i = 0; i < 6; ++i) {
        db_.add_file(stations + "s" + std::to_string(i) + ".txt",
                     std::string(3 * MINIMUM_RATE, static_cast<char>('a' + i)));
    }
    // A short window (the default is 30 s) keeps the test short; the rates keep wide margins around it.
    const ScopedRequestOptions options(
        {.minimum_rate_bytes_per_second = MINIMUM_RATE, .minimum_rate_window_seconds = 2});

    db_.share_link(stations, 3.0 * MINIMUM_RATE);
    ASSERT_EQ(download_error(), "no error");
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(read_text_file(event_folder() / "Stations" / ("s" + std::to_string(i) + ".txt")),
                  std::string(3 * MINIMUM_RATE, static_cast<char>('a' + i)));
    }

    db_.share_link(stations, MINIMUM_RATE / 4.0);
    TempDir slow_cache;
    std::string message = "no error";
    try {
        data_service::prepare_remote_event(EVENT, slow_cache.path());
    } catch (const viewer::Error& error) {
        message = error.what();
    }
    EXPECT_THAT(message, HasSubstr("cannot fetch '" + db_.url(stations + "s")));
    EXPECT_THAT(message, HasSubstr("': the server sent less than 1024 bytes a second for 2 seconds"));
    EXPECT_THAT(names_in(slow_cache / "events" / EVENT / "Stations"), IsEmpty());
}

// A station file that arrives just above the minimum rate passes every check of a single transfer for as
// long as it lasts (at the 1 GiB size limit, days). The download as a whole ends by its limit, with a
// message that says so, and leaves no partial file.
TEST_F(EventDownload, AFileTricklingAboveTheMinimumRateEndsWithTheDownloadsLimit) {
    const std::string stations = EVENT_DIR + "Stations/";
    db_.add_file(stations + "a.txt", std::string(100000, 'a'));
    db_.share_link(stations, 1.4 * 1024);  // 70 seconds for the whole file
    const ScopedRequestOptions options({.event_download_deadline_seconds = 2.0});

    const auto started = std::chrono::steady_clock::now();
    const std::string message = download_error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_THAT(message, HasSubstr("cannot fetch '" + db_.url(stations + "a.txt") +
                                   "': the download of the event did not finish within 2 seconds ("));
    EXPECT_THAT(names_in(event_folder() / "Stations"), IsEmpty());
    EXPECT_FALSE(data_service::download_finished(event_folder()));
}

TEST_F(EventDownload, TwoDownloadsOfOneEventAtOnceBothSucceedWithWholeFiles) {
    for (int i = 0; i < 20; ++i) {
        db_.add_file(EVENT_DIR + "Stations/s" + std::to_string(i) + ".txt", std::string(50000 + i, 'x'));
    }
    std::string errors;
    std::mutex errors_mutex;
    auto run = [&] {
        try {
            data_service::prepare_remote_event(EVENT, cache_.path());
        } catch (const std::exception& error) {
            std::lock_guard lock(errors_mutex);
            errors += error.what();
        }
    };
    std::thread first(run);
    std::thread second(run);
    first.join();
    second.join();
    EXPECT_EQ(errors, "");
    const auto names = names_in(event_folder() / "Stations");
    ASSERT_EQ(names.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(fs::file_size(event_folder() / "Stations" / ("s" + std::to_string(i) + ".txt")),
                  50000u + i);
    }
}

TEST_F(EventDownload, CompleteDownloadAddsWorkbooksAndWaveformFiles) {
    db_.add_file(EVENT_DIR + "Stations/a.txt", "a");
    db_.add_file(EVENT_DIR + "a.xlsx", "book a");
    db_.add_file(EVENT_DIR + "b.XLS", "book b");
    db_.add_file(EVENT_DIR + "readme.pdf", "pdf");
    const std::string ran = EVENT_DIR + "RAN_unprocessed_waveforms/";
    for (const char* name : {"x.ASC", "y.txt", "z.csv", "w.dat"}) db_.add_file(ran + name, name);
    const std::string ingv = EVENT_DIR + "INGV_processed_waveforms/";
    for (int i = 1; i <= 8; ++i) db_.add_file(ingv + "w" + std::to_string(i) + ".asc", "w");
    // An absolute link to a waveform folder counts for the complete download only.
    db_.set_links(EVENT_DIR,
                  {"Stations/", "a.xlsx", "b.XLS", "readme.pdf", "RAN_unprocessed_waveforms/", "/" + ingv});

    download_complete();
    EXPECT_THAT(names_in(event_folder()),
                ElementsAre("INGV_processed_waveforms", "RAN_unprocessed_waveforms", "Stations", "a.xlsx",
                            "b.XLS", data_service::DOWNLOAD_RECORD_FILE));
    EXPECT_THAT(names_in(event_folder() / "RAN_unprocessed_waveforms"),
                ElementsAre("x.ASC", "y.txt", "z.csv"));
    EXPECT_EQ(names_in(event_folder() / "INGV_processed_waveforms").size(), 8u);
    EXPECT_EQ(read_text_file(event_folder() / "b.XLS"), "book b");

    const Reports tail(reports_.begin() + 3, reports_.end());  // after 12, 25 and 62
    const std::string r = "Downloading RAN_unprocessed_waveforms";
    const std::string g = "Downloading INGV_processed_waveforms";
    EXPECT_THAT(tail, ElementsAre(std::pair(80, "Downloading the event workbook"), std::pair(84, r),
                                  std::pair(88, r), std::pair(92, r), std::pair(96, r), std::pair(84, g),
                                  std::pair(86, g), std::pair(87, g), std::pair(88, g), std::pair(90, g),
                                  std::pair(92, g), std::pair(93, g), std::pair(94, g), std::pair(96, g)));
}

TEST_F(EventDownload, CompleteDownloadReportsTheWorkbookStepWithoutWorkbooks) {
    db_.add_file(EVENT_DIR + "Stations/a.txt", "a");
    download_complete();
    EXPECT_THAT(reports_.back(), std::pair(80, std::string("Downloading the event workbook")));
    EXPECT_THAT(names_in(event_folder()), ElementsAre("Stations", data_service::DOWNLOAD_RECORD_FILE));
}

// Every file below a cache folder with its content, by path.
std::map<std::string, std::string> files_below(const fs::path& folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string path = fs::relative(entry.path(), folder).generic_string();
        files[path] = entry.is_regular_file() ? read_text_file(entry.path()) : "(folder)";
    }
    return files;
}

TEST_F(EventDownload, SideBySideRequestsGiveWhatAskingInTurnGives) {
    const std::string catalogue = "1_Earthquakes/" + std::string(data_service::WORKBOOK_FILE_NAME);
    for (const char* name : {"a.txt", "a_SA.txt", "b.txt"})
        db_.add_file(EVENT_DIR + "Stations/" + name, name);
    for (const char* name : {"m1.png", "m2.jpg"}) db_.add_file(EVENT_DIR + "Estimated_shaking/" + name, name);
    db_.add_file(EVENT_DIR + "event.xlsx", "book");
    for (const char* name : {"x.asc", "y.txt"})
        db_.add_file(EVENT_DIR + "RAN_unprocessed_waveforms/" + name, name);
    db_.add_file(EVENT_DIR + "INGV_processed_waveforms/z.asc", "z");
    // A station file already cached counts in the reports without being fetched.
    const auto prepare_cache = [](const fs::path& root) {
        write_text_file(root / "events" / EVENT / "Stations" / "b.txt", "cached b");
    };

    const struct {
        const char* name;
        std::string failing;  // answers 500, or empty
    } cases[] = {
        {"all answer", ""},
        {"catalogue fails", catalogue},
        {"event listing fails", EVENT_DIR},
        {"station listing fails", EVENT_DIR + "Stations/"},
        {"shaking map listing fails", EVENT_DIR + "Estimated_shaking/"},
        {"first waveform listing fails", EVENT_DIR + "RAN_unprocessed_waveforms/"},
        {"last waveform listing fails", EVENT_DIR + "INGV_processed_waveforms/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.failing.empty()) db_.set_fault(c.failing, Fault::ServerError);
        struct Outcome {
            Reports reports;
            std::string error;
            std::map<std::string, std::string> files;
        };
        std::vector<Outcome> outcomes;
        const data_service::HttpOptions saved = data_service::request_options();
        for (const std::size_t at_once : {std::size_t{1}, data_service::MAX_CONCURRENT_TRANSFERS}) {
            data_service::HttpOptions options = saved;
            options.transfers_at_once = at_once;
            data_service::set_request_options(options);
            data_service::reset_catalogue_refresh_record();
            TempDir cache;
            prepare_cache(cache.path());
            reports_.clear();
            Outcome outcome;
            try {
                data_service::prepare_complete_remote_event(EVENT, cache.path(), recorder());
            } catch (const std::exception& error) {
                outcome.error = error.what();
            }
            outcome.reports = reports_;
            outcome.files = files_below(cache / "events");
            outcomes.push_back(std::move(outcome));
        }
        data_service::set_request_options(saved);
        if (!c.failing.empty()) db_.set_fault(c.failing, Fault::None);

        EXPECT_EQ(outcomes[1].error, outcomes[0].error);
        EXPECT_EQ(outcomes[1].reports, outcomes[0].reports);
        EXPECT_EQ(outcomes[1].files, outcomes[0].files);
        EXPECT_EQ(outcomes[0].error.empty(), c.failing.empty()) << outcomes[0].error;
    }
}

TEST_F(EventDownload, ListingsTravelBesideTheCatalogueAndMapsBesideTheStationFiles) {
    const std::string catalogue = "1_Earthquakes/" + std::string(data_service::WORKBOOK_FILE_NAME);
    db_.add_file(EVENT_DIR + "Stations/a.txt", "a");
    db_.add_file(EVENT_DIR + "Estimated_shaking/m.png", "m");
    // Asked in turn, each of these answers would wait for a request that only comes after it.
    constexpr std::chrono::milliseconds PATIENCE(10000);
    db_.hold_until_asked(catalogue, EVENT_DIR + "Stations/", PATIENCE);
    db_.hold_until_asked(EVENT_DIR + "Stations/a.txt", EVENT_DIR + "Estimated_shaking/m.png", PATIENCE);

    download();
    EXPECT_EQ(db_.holds_timed_out(), 0);
    EXPECT_EQ(read_text_file(event_folder() / "Estimated_shaking" / "m.png"), "m");
    std::vector<int> percents;
    for (const auto& report : reports_) percents.push_back(report.first);
    EXPECT_THAT(percents, ElementsAre(12, 25, 62, 65, 78));
}

}  // namespace
