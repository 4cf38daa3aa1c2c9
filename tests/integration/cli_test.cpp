// The command-line program as a script runs it: installed beside the browser entry in a temporary folder,
// against a generated database behind an independent HTTP server (or a proxy that fails one file), reading
// and writing the same disk cache as the viewer. What it prints is compared with what the page shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/parameter_index.h"
#include "analysis/sqlite_database.h"
#include "common/number_format.h"
#include "data_service/catalogue_event_rows.h"
#include "data_service/disk_cache.h"
#include "data_service/event_loader.h"
#include "ground_motion/band_pass.h"
#include "ground_motion/hv_ratio.h"
#include "support/child_process.h"
#include "support/fixture_database.h"
#include "support/scripted_http_server.h"
#include "support/static_http_server.h"
#include "support/temp_dir.h"
#include "support/viewer_process.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_support::ChildProcess;
using test_support::StaticHttpServer;
using test_support::TempDir;

// Runs the installed program as a child process and holds its output against other sources of the
// same facts: the database's files, the viewer's callbacks and exports, the libraries called in
// process, and Python's csv and zipfile modules. `CommandLine` generates one database per suite
// but gives each test a new install folder, so no test finds files cached by another. Local
// servers play the database, and scripted proxies in front of them hold back or fail chosen files.
// `ResidualsCommand` adds a second database with more events, for fits that the first is too small
// for.
const std::string CLI_FILE = std::string("orvala-viewer-cli") + VIEWER_EXECUTABLE_SUFFIX;
constexpr auto RUN_TIMEOUT = std::chrono::seconds(180);
constexpr const char* COMPONENTS[] = {"EW", "NS", "UD"};
constexpr std::size_t PAGE_PARAMETER_COUNT = 10;
constexpr std::size_t PAGE_ROTATED_COUNT = 6;  // RotD50 and RotD100 of PGA, PGV and PGD
constexpr std::size_t PAGE_NOTE_COUNT = 1;     // the note under the table, last
constexpr std::size_t ROW_HEAD_COLUMNS = 7;    // event … hypocentral distance, before the parameters

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// Standard output and error are text streams: on Windows each line of them ends in "\r\n".
std::string with_unix_line_ends(const std::string& text) {
    std::string lines;
    lines.reserve(text.size());
    // A carriage return goes only when "\n" follows directly. One that stands alone is kept, also
    // at the very end of the text, because the progress line is redrawn with it and is not a line
    // end.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') lines += text[i];
    }
    return lines;
}

// Per entry name; read with Python's zipfile, not with the writer's library.
std::vector<std::string> zip_entry_names(const fs::path& archive) {
    // Needs `python3` on the path. The names come in the order of the archive's directory, so
    // comparing two of these lists compares the order of the entries as well as the names.
    ChildProcess python({"python3", "-c",
                         "import json, sys, zipfile\n"
                         "print(json.dumps([i.filename for i in zipfile.ZipFile(sys.argv[1]).infolist()]))",
                         archive.string()});
    EXPECT_EQ(python.wait(std::chrono::seconds(60)), 0) << python.standard_error();
    return Json::parse(python.standard_output()).get<std::vector<std::string>>();
}

// Whether `shown` (a cell of the page's table, rounded for reading) is `value` rounded: the difference
// stays within half a unit of the last digit shown.
bool shows(const std::string& shown, double value) {
    if (shown == "0") return value == 0.0;  // the page writes an exact zero so
    // Works out the size of the last digit shown. For "1.23e-4" the mantissa is "1.23", the
    // exponent -4 and the decimals 2, so half a unit is 0.5 × 10^(-4-2) = 5e-7 and values from
    // 1.225e-4 to 1.235e-4 pass. Without an exponent part it counts as 0, and without a point
    // there are no decimals: "12" allows 0.5 either way.
    const std::size_t exponent_at = shown.find_first_of("eE");
    const std::string mantissa = shown.substr(0, exponent_at);
    const int exponent = exponent_at == std::string::npos ? 0 : std::stoi(shown.substr(exponent_at + 1));
    const std::size_t point = mantissa.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
    const double half_unit = 0.5 * std::pow(10.0, exponent - decimals);
    // The tiny relative allowance is for values that lie exactly on a rounding boundary, where the
    // binary subtraction may come out a hair above the half unit.
    return std::abs(std::stod(shown) - value) <= half_unit * (1.0 + 1e-9);
}

// The database is static and made once per suite, since generating it is slow and the tests read
// it through servers. `install_` is an ordinary member, and GoogleTest builds a new fixture object
// for each test, so a test may delete or damage files in its cache without touching the next
// one's.
class CommandLine : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        database_ = std::make_unique<TempDir>();
        test_support::generate_fixture_database(database_->path(), {"--small"});
        for (const auto& entry : fs::directory_iterator(database_->path() / "3_Records"))
            events_.push_back(entry.path().filename().string());
        std::sort(events_.rbegin(), events_.rend());  // newest first
    }
    static void TearDownTestSuite() { database_.reset(); }

    void SetUp() override {
        test_support::install_browser_entry(install_.path());
        // Overwriting is allowed so that the copy also succeeds if installing the browser entry
        // has already put a file of this name in the folder.
        fs::copy_file(test_support::runtime_dir() / CLI_FILE, install_ / CLI_FILE,
                      fs::copy_options::overwrite_existing);
    }

    // Returns the texts as the process wrote them, with Windows line ends still in them. Tests
    // that compare whole lines pass them through `with_unix_line_ends` first; those that look for
    // part of a line, or parse JSON, need not. The base URL is given on each call, so one test can
    // run against a live server, a proxy and a stopped server in turn.
    CliRun cli(std::vector<std::string> arguments, const std::string& base_url) const {
        arguments.insert(arguments.begin(), (install_ / CLI_FILE).string());
        ChildProcess process(std::move(arguments), {{"ORVALA_BASE_URL", base_url}}, install_.path());
        const int status = process.wait(RUN_TIMEOUT);
        return {status, process.standard_output(), process.standard_error()};
    }

    // The status check is an EXPECT because an ASSERT can only be used in a function that returns
    // nothing. After a failed run the parse still goes ahead, and throws if the output is not
    // JSON, which also fails the test.
    static Json events_json(const CliRun& run) {
        EXPECT_EQ(run.status, 0) << run.err;
        return Json::parse(run.out);
    }
    static std::vector<std::string> names_of(const Json& events) {
        std::vector<std::string> names;
        for (const Json& event : events) names.push_back(event.at("event"));
        return names;
    }

    // Builds the path only; whether the event is there is for the caller to check, and several
    // tests use it to show that it is not.
    fs::path cached_event(const std::string& event) const { return install_ / ".cache" / "events" / event; }

    static fs::path database_root() { return database_->path(); }
    static inline std::unique_ptr<TempDir> database_;
    static inline std::vector<std::string> events_;
    TempDir install_;
};

TEST_F(CommandLine, EventsOnlineAndOfflineAndFetchAllFillsTheCacheOnce) {
    StaticHttpServer database(database_root());
    const Json before = events_json(cli({"events", "--json"}, database.base_url()));
    // Equal as vectors, so the command must list the events newest first, the order in which the
    // suite's setup sorted them.
    EXPECT_EQ(names_of(before), events_);
    for (const Json& event : before) {
        SCOPED_TRACE(event.dump());
        EXPECT_TRUE(event.at("magnitude").is_number());
        EXPECT_TRUE(event.at("depth (km)").is_number());
        EXPECT_TRUE(event.at("stations").is_null());  // not known before the records are in the cache
        EXPECT_EQ(event.at("cached"), false);
        EXPECT_EQ(event.at("complete"), false);
    }
    // The online listing above has fetched no records, so the offline list is an empty array with
    // status 0, not an error.
    EXPECT_EQ(events_json(cli({"events", "--offline", "--json"}, database.base_url())), Json::array());

    const CliRun first = cli({"fetch", "--all"}, database.base_url());
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("3 fetched, 0 already complete, 0 failed"), std::string::npos) << first.err;
    // Path and modification time of each entry under the cached events. The same map is taken
    // after the second fetch, and its equality shows that no file was rewritten, added or removed,
    // which the printed counts alone would not prove.
    std::map<fs::path, fs::file_time_type> written;
    for (const auto& entry : fs::recursive_directory_iterator(install_ / ".cache" / "events"))
        written[entry.path()] = fs::last_write_time(entry.path());
    for (const std::string& event : events_) {
        SCOPED_TRACE(event);
        // Walks the database's files and looks up each one in the cache. `file_size` throws for a
        // path that does not exist, so a file that was not fetched fails the test as surely as one
        // of the wrong length.
        for (const auto& entry : fs::directory_iterator(database_root() / "3_Records" / event / "Stations"))
            EXPECT_EQ(fs::file_size(cached_event(event) / "Stations" / entry.path().filename()),
                      entry.file_size());
    }

    const CliRun second = cli({"fetch", "--all"}, database.base_url());
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find("0 fetched, 3 already complete, 0 failed"), std::string::npos) << second.err;
    std::map<fs::path, fs::file_time_type> again;
    for (const auto& entry : fs::recursive_directory_iterator(install_ / ".cache" / "events"))
        again[entry.path()] = fs::last_write_time(entry.path());
    EXPECT_EQ(again, written);

    const Json online = events_json(cli({"events", "--json"}, database.base_url()));
    // Stopped between the two listings: the offline one is given the same URL, but now has only
    // the cache to read, and still has to give the same JSON in each field.
    database.stop();
    const Json offline = events_json(cli({"events", "--offline", "--json"}, database.base_url()));
    EXPECT_EQ(offline, online);
    for (const Json& event : offline) EXPECT_EQ(event.at("complete"), true) << event.dump();

    // Filters: by date (identifiers begin with theirs) and by magnitude.
    const std::string middle = events_.at(1);
    // The middle event's own date is the bound and is included, so the newest two of the three
    // remain, the first two entries of `events_`. This relies on the oldest event lying on an
    // earlier day.
    EXPECT_EQ(names_of(events_json(cli({"events", "--offline", "--json", "--since", middle.substr(0, 10)},
                                       database.base_url()))),
              std::vector<std::string>(events_.begin(), events_.begin() + 2));
    const double magnitude = offline.at(1).at("magnitude");
    for (const Json& event :
         events_json(cli({"events", "--offline", "--json", "--min-magnitude", std::to_string(magnitude)},
                         database.base_url()))) {
        EXPECT_GE(event.at("magnitude").get<double>(), magnitude) << event.dump();
    }
}

// The selections of the sequence view on the command line: a time window, a magnitude range and an
// epicentre box, alone and together, with every event's epicentre in its own columns.
TEST_F(CommandLine, EventsSelectByTimeMagnitudeAndEpicentreBox) {
    StaticHttpServer database(database_root());
    const Json all = events_json(cli({"events", "--json"}, database.base_url()));
    ASSERT_EQ(names_of(all), events_);
    // Reads the workbook that the listing above left in the cache, so it has to come after that
    // run. The epicentres are then checked against the catalogue itself and not against the
    // program's own output.
    const auto rows =
        data_service::read_catalogue_event_rows(data_service::cached_workbook_path(install_ / ".cache"));
    ASSERT_EQ(rows.size(), events_.size());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Looked up by name, so the catalogue's rows may be in another order than the listing.
        // Calling `value()` on the coordinates below throws if a row has no epicentre.
        const auto found =
            std::find_if(all.begin(), all.end(), [&](const Json& e) { return e.at("event") == row.name; });
        ASSERT_NE(found, all.end());
        EXPECT_EQ(found->at("latitude").get<double>(), row.latitude.value());
        EXPECT_EQ(found->at("longitude").get<double>(), row.longitude.value());
    }
    const CliRun plain = cli({"events"}, database.base_url());
    EXPECT_NE(plain.out.find("LAT"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find(viewer::format_fixed(all.at(0).at("latitude").get<double>(), 4)),
              std::string::npos);

    // Three events, newest first: the middle one's date, magnitude and epicentre bound the selections.
    ASSERT_EQ(all.size(), 3u);
    // This is a reference into `all`, as are the objects that the predicates below are handed, so
    // `all` must stay alive and unchanged to the end of the test.
    const Json& middle = all.at(1);
    const std::string day = middle.at("event").get<std::string>().substr(0, 10);
    const double magnitude = middle.at("magnitude");
    const double lat = middle.at("latitude");
    const double lon = middle.at("longitude");
    // Numbers written as the shortest text that reads back as the same double.
    const auto shortest = [](double value) {
        char text[64];
        // Without a format or precision, `to_chars` writes the fewest digits that give the same
        // double back. A bound made from an event's own value is then exactly that value when the
        // program reads it, which the inclusive cases depend on. The result has no terminating
        // zero, hence the string built from two pointers.
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        return std::string(text, end);
    };
    const auto box = [&](double lat_min, double lat_max, double lon_min, double lon_max) {
        return shortest(lat_min) + "," + shortest(lat_max) + "," + shortest(lon_min) + "," +
               shortest(lon_max);
    };
    // Builds the expected names by filtering the full listing, which keeps its newest-first order,
    // so each case checks the order of the result too.
    const auto selected = [&](const std::function<bool(const Json&)>& keep) {
        std::vector<std::string> names;
        for (const Json& event : all)
            if (keep(event)) names.push_back(event.at("event"));
        return names;
    };
    const auto latitude_of = [](const Json& e) { return e.at("latitude").get<double>(); };
    const auto longitude_of = [](const Json& e) { return e.at("longitude").get<double>(); };
    const auto magnitude_of = [](const Json& e) { return e.at("magnitude").get<double>(); };
    // A box of 1e-4 degrees to each side, roughly 11 m in latitude, so that the generated events
    // cannot share it. The last check of the test confirms that only the middle one is inside.
    const std::string tight = box(lat - 1e-4, lat + 1e-4, lon - 1e-4, lon + 1e-4);
    struct Case {
        std::vector<std::string> options;
        std::function<bool(const Json&)> keep;
    };
    // Each option is paired with the rule it should amount to. The cases with the middle event's
    // own date, magnitude or latitude as the limit show that bounds include their own value: with
    // the minimum and the maximum both at its magnitude, the event must still be listed. The case
    // that joins the tight box with an early `--until` shows that options narrow each other, since
    // the box alone would let one event through.
    const Case cases[] = {
        {{"--until", day},
         [&](const Json& e) { return e.at("event").get<std::string>().substr(0, 10) <= day; }},
        {{"--since", day, "--until", day},
         [&](const Json& e) { return e.at("event").get<std::string>().substr(0, 10) == day; }},
        {{"--max-magnitude", shortest(magnitude)},
         [&](const Json& e) { return magnitude_of(e) <= magnitude; }},
        {{"--min-magnitude", shortest(magnitude), "--max-magnitude", shortest(magnitude)},
         [&](const Json& e) { return magnitude_of(e) == magnitude; }},
        {{"--bbox", tight},
         [&](const Json& e) {
             return std::abs(latitude_of(e) - lat) <= 1e-4 && std::abs(longitude_of(e) - lon) <= 1e-4;
         }},
        {{"--bbox", "-90,90,-180,180"}, [](const Json&) { return true; }},
        {{"--bbox", box(lat - 1e-4, lat + 1e-4, lon - 1e-4, lon + 1e-4), "--until", "2000-01-01"},
         [](const Json&) { return false; }},
        {{"--bbox", box(-90, lat, -180, 180)}, [&](const Json& e) { return latitude_of(e) <= lat; }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"events", "--json"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const std::vector<std::string> expected = selected(c.keep);
        EXPECT_EQ(names_of(events_json(cli(arguments, database.base_url()))), expected);
    }
    EXPECT_EQ(names_of(events_json(cli({"events", "--json", "--bbox", tight}, database.base_url()))),
              std::vector<std::string>{middle.at("event").get<std::string>()})
        << "the middle event alone lies in its own small box";
}

// The database fails one station file of one event: the others are fetched, the run says which failed
// and why and ends with status 1, and the page shows that event as an incomplete copy.
TEST_F(CommandLine, FetchThatFailsHalfwayReportsAndLeavesTheEventIncomplete) {
    StaticHttpServer database(database_root());
    const std::string broken = events_.at(1);
    std::string failing;
    // Picks the greatest file name of the folder, so the choice is the same in each run although
    // directory order is not fixed.
    for (const auto& entry : fs::directory_iterator(database_root() / "3_Records" / broken / "Stations"))
        failing = std::max(failing, entry.path().filename().string());
    const std::string failing_path = "/3_Records/" + broken + "/Stations/" + failing;
    const std::string stations_prefix = "/3_Records/" + broken + "/Stations/";
    // Counts the folder's entries and leaves out the one that will fail. The proxy compares its
    // count of passed files with this number.
    const std::size_t other_files =
        std::distance(fs::directory_iterator(database_root() / "3_Records" / broken / "Stations"), {}) - 1;
    // The failure comes once every other station file of the event was served, as from a database that
    // went away at its last file: which files arrive does not hang on the order they are fetched in.
    std::mutex lock;
    std::condition_variable served_changed;
    std::size_t served = 0;
    test_support::ScriptedHttpServer proxy([&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == failing_path) {
            std::unique_lock waiting(lock);
            // The wait ends after 20 seconds even if the other files were not all asked for, so a
            // client that waits for this reply before going on gets its 503 late instead of
            // hanging the test. Once the count is reached it stays so, and a later request, such
            // as the viewer's below, fails at once.
            served_changed.wait_for(waiting, std::chrono::seconds(20), [&] { return served >= other_files; });
            response.status = 503;
            return;
        }
        httplib::Client upstream("127.0.0.1", database.port());
        const auto reply = upstream.Get(request.path);
        // An empty `reply` means that the server behind the proxy gave no answer at all; it is
        // passed on as 502, so that it cannot be taken for the 503 this test looks for.
        response.status = reply ? reply->status : 502;
        if (reply) response.set_content(reply->body, reply->get_header_value("Content-Type"));
        // The folder's own listing has exactly the prefix as its path, so the longer length tells
        // a file from the listing. The failing file returned earlier and is not counted, which
        // matches the 1 taken off `other_files`.
        if (request.path.starts_with(stations_prefix) && request.path.size() > stations_prefix.size()) {
            const std::lock_guard counting(lock);
            ++served;
            served_changed.notify_all();
        }
    });

    const CliRun run = cli({"fetch", "--all"}, proxy.base_url());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("2 fetched, 0 already complete, 1 failed"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("  " + broken + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("503"), std::string::npos) << run.err;
    // "download_finished.txt" is the record of a finished download. With one file failed it must
    // not be there, or the next run would take the event for complete.
    EXPECT_FALSE(fs::exists(cached_event(broken) / "download_finished.txt"));
    EXPECT_FALSE(fs::exists(cached_event(broken) / "Stations" / failing));

    for (const Json& event : events_json(cli({"events", "--offline", "--json"}, proxy.base_url()))) {
        if (event.at("event") == broken) {
            EXPECT_EQ(event.at("complete"), false) << event.dump();
        }
    }
    // The page, with the database still failing that file, takes the cached copy and says it is incomplete.
    test_support::ViewerProcess viewer(install_.path(), proxy.base_url());
    // The viewer runs in the same install folder and so sees the cache that the failed fetch left
    // behind. Element 7 of the callback's outputs is the status text.
    const std::vector<Json> picked =
        viewer.call("select_event", {broken}, Json::array(), "event-dropdown.value");
    const std::string status = picked.at(7).get<std::string>();
    EXPECT_NE(status.find("download incomplete"), std::string::npos) << status;
}

// Ctrl+C while a download runs: the run ends with status 130 and the cache holds whole files only, no
// temporary file and no record of a finished download; the next fetch completes the event.
TEST_F(CommandLine, InterruptedFetchLeavesNothingHalfWritten) {
    StaticHttpServer database(database_root());
    const std::string event = events_.at(0);
    // Two station files come through; the rest wait until Ctrl+C was sent, so it surely comes mid-download.
    constexpr int FREE_FILES = 2;
    // Shared by the proxy's handler and the test body: `served` tells the test when to send the
    // interrupt, and `released` tells the held requests that they may go on. Both are touched only
    // under the lock, and one condition serves both directions, which is why it is notified with
    // `notify_all`. They stand before the proxy so that they are destroyed after it.
    std::mutex lock;
    std::condition_variable changed;
    int served = 0;
    bool released = false;
    test_support::ScriptedHttpServer proxy([&](const httplib::Request& request, httplib::Response& response) {
        const bool station_file =
            request.path.find("/Stations/") != std::string::npos && !request.path.ends_with("/");
        if (station_file) {
            std::unique_lock waiting(lock);
            // The lock covers only this check and the wait, not the request that follows, so held
            // files do not block the counting of others. The 30 second limit lets the handlers end
            // even if the test stops early and never sets `released`.
            if (served >= FREE_FILES)
                changed.wait_for(waiting, std::chrono::seconds(30), [&] { return released; });
        }
        httplib::Client upstream("127.0.0.1", database.port());
        const auto reply = upstream.Get(request.path);
        response.status = reply ? reply->status : 502;
        if (reply) response.set_content(reply->body, reply->get_header_value("Content-Type"));
        if (station_file) {
            const std::lock_guard counting(lock);
            ++served;
            changed.notify_all();
        }
    });

    // Started directly and not through `cli`, which would wait for the end; here the test has to
    // act while the download is running.
    ChildProcess run({(install_ / CLI_FILE).string(), "fetch", event},
                     {{"ORVALA_BASE_URL", proxy.base_url()}}, install_.path());
    {
        std::unique_lock waiting(lock);
        // Waits for the first files to have come from the database. The enclosing block gives the
        // lock back before the interrupt is sent, so the handlers are free to move in the
        // meantime.
        ASSERT_TRUE(
            changed.wait_for(waiting, std::chrono::seconds(60), [&] { return served >= FREE_FILES; }));
    }
    const bool sent = run.interrupt();
    {
        // Done whether or not the interrupt could be sent, and before the skip below, so that no
        // request stays held when the test leaves.
        const std::lock_guard releasing(lock);
        released = true;
        changed.notify_all();
    }
    if (!sent) GTEST_SKIP() << "no Ctrl+C for a program without a console here";
    // 130 is the shell's convention for a program ended by Ctrl+C: 128 plus 2, the number of
    // SIGINT.
    EXPECT_EQ(run.wait(RUN_TIMEOUT), 130) << run.standard_error();
    EXPECT_NE(run.standard_error().find("interrupted"), std::string::npos) << run.standard_error();

    const fs::path remote = database_root() / "3_Records" / event / "Stations";
    // Goes through the whole cache and not just the event's folder. Station files that did arrive
    // must have the size they have in the database, so a file cut off by the interrupt would be
    // found here.
    for (const auto& entry : fs::recursive_directory_iterator(install_ / ".cache")) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(entry.path().string());
        EXPECT_FALSE(name.ends_with(".part"));
        EXPECT_NE(name, "download_finished.txt");
        if (entry.path().parent_path().filename() == "Stations") {
            EXPECT_EQ(entry.file_size(), fs::file_size(remote / entry.path().filename()));
        }
    }

    // Asks the plain server and not the proxy. The cache is the one the interrupted run left, so
    // this shows that its partial contents do not stand in the way of completing the event.
    const CliRun again = cli({"fetch", event}, database.base_url());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(fs::exists(cached_event(event) / "download_finished.txt"));
}

TEST_F(CommandLine, ParametersAreThePageTableValueForValue) {
    StaticHttpServer database(database_root());
    const std::string event = events_.at(0);
    ASSERT_EQ(cli({"fetch", event}, database.base_url()).status, 0);
    test_support::ViewerProcess viewer(install_.path(), database.base_url());
    const std::vector<Json> picked =
        viewer.call("select_event", {event}, Json::array(), "event-dropdown.value");
    const Json stations = picked.at(1);
    // As published, and band-passed as the page's processing choice does it.
    const std::vector<std::pair<std::vector<std::string>, Json>> choices = {
        {{}, nullptr},
        {{"--processing", "band-pass:0.2,20,2"}, Json{{"low_hz", 0.2}, {"high_hz", 20}, {"order", 2}}}};
    // Declared outside the loop because the column names are checked on it afterwards. By then it
    // holds the band-passed rows of the last pass, so it is filled again, as published, before the
    // CSV comparison.
    nlohmann::ordered_json rows;
    for (const auto& [options, processing] : choices) {
        SCOPED_TRACE(processing.dump());
        std::vector<std::string> arguments = {"parameters", event, "--format", "json"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const CliRun run = cli(arguments, database.base_url());
        ASSERT_EQ(run.status, 0) << run.err;
        // In the program's column order.
        rows = nlohmann::ordered_json::parse(run.out);
        ASSERT_EQ(rows.size(), 3 * stations.size());
        for (std::size_t s = 0; s < stations.size(); ++s) {
            const std::vector<Json> cells = viewer.call("update_ground_motion", {event, s, processing},
                                                        Json::array(), "station-dropdown.value");
            // 3 × 10 parameter cells, 6 rotated ones and the note make 37. A changed page table
            // fails here and does not shift the indices below without notice.
            ASSERT_EQ(cells.size(), 3 * PAGE_PARAMETER_COUNT + PAGE_ROTATED_COUNT + PAGE_NOTE_COUNT);
            for (std::size_t c = 0; c < 3; ++c) {
                // Three rows per station, in the order of `COMPONENTS`: NS (c = 1) of the third
                // station (s = 2) is row 3 × 2 + 1 = 7.
                const nlohmann::ordered_json& row = rows.at(3 * s + c);
                SCOPED_TRACE(row.dump());
                EXPECT_EQ(row.at("event"), event);
                EXPECT_EQ(row.at("station"), stations.at(s).at("label"));
                EXPECT_EQ(row.at("component"), COMPONENTS[c]);
                // 7 leading columns, 10 parameters, 6 rotated measures and the processing: 24 in
                // all. The iterator below starts after the first 7 and steps through the next 16.
                ASSERT_EQ(row.size(), ROW_HEAD_COLUMNS + PAGE_PARAMETER_COUNT + PAGE_ROTATED_COUNT + 1);
                EXPECT_EQ(row.at("processing"), options.empty() ? "as-published" : options.at(1));
                auto value = std::next(row.begin(), ROW_HEAD_COLUMNS);
                // The page's cells run row by row (one parameter), EW, NS, UD within a row; then the rotated
                // cells, RotD50 and RotD100 of PGA, PGV and PGD, which every row of the station repeats.
                for (std::size_t k = 0; k < PAGE_PARAMETER_COUNT; ++k, ++value) {
                    // The page's cells are laid out by parameter first, so the fifth parameter (k
                    // = 4) of UD (c = 2) is cell 3 × 4 + 2 = 14. The row's iterator moves on by
                    // one column at the same time, so both tables must have their parameters in
                    // the same order.
                    const std::string shown = cells.at(3 * k + c).get<std::string>();
                    EXPECT_TRUE(shows(shown, value->get<double>()))
                        << value.key() << ": page " << shown << ", cli " << value->dump();
                }
                for (std::size_t k = 0; k < PAGE_ROTATED_COUNT; ++k, ++value) {
                    // The rotated cells begin at index 30, after the 3 × 10 others. The component
                    // `c` plays no part here: the same six cells are compared with each of the
                    // station's three rows.
                    const std::string shown = cells.at(3 * PAGE_PARAMETER_COUNT + k).get<std::string>();
                    EXPECT_TRUE(shows(shown, value->get<double>()))
                        << value.key() << ": page " << shown << ", cli " << value->dump();
                }
            }
        }
    }
    const nlohmann::ordered_json& first = rows.at(0);
    EXPECT_EQ(std::next(first.begin(), ROW_HEAD_COLUMNS + PAGE_PARAMETER_COUNT).key(), "PGA RotD50 (g)");
    // The last column is the processing, so the one before it is two steps back from the end.
    EXPECT_EQ(std::prev(first.end(), 2).key(), "PGD RotD100 (cm)");
    EXPECT_EQ(std::prev(first.end()).key(),
              "processing");  // last, so that the columns before keep their places
    // A high corner the stations' sampling cannot hold fails, naming a station.
    const CliRun too_high =
        cli({"parameters", event, "--processing", "band-pass:0.1,5000,4"}, database.base_url());
    EXPECT_EQ(too_high.status, 1);
    EXPECT_THAT(too_high.err, ::testing::HasSubstr(event + ", station "));
    rows = nlohmann::ordered_json::parse(
        cli({"parameters", event, "--format", "json"}, database.base_url()).out);

    // The CSV holds the same numbers, in full precision.
    const CliRun csv = cli({"parameters", event, "--output", "table.csv"}, database.base_url());
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_TRUE(csv.out.empty());
    // Python's csv module reads the file, so the quoting and the header are checked by a reader
    // the program has no part in. The comparison below is for exact equality, which holds only if
    // the CSV's digits give the same double back.
    ChildProcess python({"python3", "-c",
                         "import csv, json, sys\n"
                         "rows = list(csv.DictReader(open(sys.argv[1], encoding='utf-8')))\n"
                         "print(json.dumps([float(r['PGA (g)']) for r in rows]))",
                         (install_ / "table.csv").string()});
    ASSERT_EQ(python.wait(std::chrono::seconds(60)), 0) << python.standard_error();
    const Json pga = Json::parse(python.standard_output());
    ASSERT_EQ(pga.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(pga.at(i).get<double>(), rows.at(i).at("PGA (g)").get<double>());
}

// For each damping choice, the columns after the period are the curves of the page's spectra chart, in the
// chart's order: computed EW, NS, UD, then the spectrum file's (the file's alone by default).
TEST_F(CommandLine, SpectraAreThePageChartsCurves) {
    StaticHttpServer database(database_root());
    const std::string event = events_.at(0);
    ASSERT_EQ(cli({"fetch", event}, database.base_url()).status, 0);
    test_support::ViewerProcess viewer(install_.path(), database.base_url());
    const Json stations = viewer.call("select_event", {event}, Json::array(), "event-dropdown.value").at(1);
    // Takes the last station, so that a program which ignored `--station` and gave the first one
    // would be found out.
    const std::size_t index = stations.size() - 1;
    const std::string station = stations.at(index).at("label");
    for (const std::string damping : {"file", "10", "5"}) {
        SCOPED_TRACE(damping);
        const CliRun run =
            cli({"spectra", event, "--station", station, "--damping", damping, "--format", "json"},
                database.base_url());
        // The page is asked next with the station's index, while the program took its label; both
        // come from the same entry of the `select_event` answer.
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::ordered_json rows = nlohmann::ordered_json::parse(run.out);
        const Json traces =
            viewer
                .call("update_dashboard", {event, index, "acceleration", damping, "as-recorded", nullptr},
                      Json::array(), "spectra-damping.value")
                .at(4)
                .at("data");
        // At 5 % the chart has both sets, three computed curves and the file's three; for the
        // file's own and for 10 % it has three.
        ASSERT_EQ(traces.size(), damping == "5" ? 6u : 3u);
        ASSERT_EQ(rows.size(), traces.at(0).at("x").size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const nlohmann::ordered_json& row = rows.at(i);
            ASSERT_EQ(row.size(), 3 + traces.size());
            EXPECT_EQ(row.at("station"), station);
            // Points at the third column, the period, after event and station. The loop below
            // moves on before it reads, so the first trace is compared with the fourth column, and
            // the expected width is 3 plus the number of traces.
            auto value = std::next(row.begin(), 2);
            EXPECT_EQ(value->get<double>(), traces.at(0).at("x").at(i).get<double>());
            for (const Json& trace : traces)
                EXPECT_EQ((++value)->get<double>(), trace.at("y").at(i).get<double>());
        }
    }
}

// The database lists an event its catalogue does not have yet: a nightly `fetch --all` names it and goes
// on, so that `parameters --all-cached` runs after it; named on the command line, it still fails.
TEST_F(CommandLine, FetchAllSkipsAnEventTheCatalogueDoesNotHaveYet) {
    const std::string newest = "2099-02-01_12-00-00_UTC";
    const fs::path listed_only = database_root() / "3_Records" / newest;
    // Copies a whole event folder under a new name and leaves the catalogue as it is, so the
    // database lists an event with proper records that has no row in the catalogue.
    fs::copy(database_root() / "3_Records" / events_.at(0), listed_only, fs::copy_options::recursive);
    struct Removal {
        fs::path folder;
        // The database is shared by the suite, so the extra folder has to go even when an ASSERT
        // leaves the test early; a destructor does that. It is declared before the server and
        // therefore runs after the server's own.
        ~Removal() { fs::remove_all(folder); }
    } removal{listed_only};
    StaticHttpServer database(database_root());

    const CliRun all = cli({"fetch", "--all"}, database.base_url());
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_THAT(with_unix_line_ends(all.err),
                ::testing::HasSubstr(newest + ": not in the catalogue yet, skipped\n"));
    EXPECT_THAT(all.err,
                ::testing::HasSubstr("3 fetched, 0 already complete, 0 failed, 1 not in the catalogue yet"));
    EXPECT_FALSE(fs::exists(cached_event(newest)));
    // The index of cached events must be in order after the skip: this run covers whatever the
    // fetch left and would end with another status if the skipped event had left an unusable copy.
    EXPECT_EQ(cli({"parameters", "--all-cached", "--output", "all.csv"}, database.base_url()).status, 0);

    const CliRun named = cli({"fetch", newest}, database.base_url());
    EXPECT_EQ(named.status, 1);
    EXPECT_THAT(named.err, ::testing::HasSubstr("The online catalogue does not yet contain " + newest + "."));
}

// Without the database each command says so with exit status 1, never as a usage mistake; `events` lists
// what the cache holds, with a note, once the cache has a catalogue to list by.
TEST_F(CommandLine, WithTheDatabaseDownCommandsSaySoAndEventsFallBackToTheCache) {
    StaticHttpServer database(database_root());
    StaticHttpServer gone(database_root());
    // A server that was started and then stopped gives a well-formed URL on a local port that no
    // longer answers, so connections fail without depending on a real network.
    gone.stop();
    const std::string unreachable = "cannot reach the records database (";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> said;  // parts of the standard error
    };
    const Case empty_cache[] = {
        {{"events"}, 1, {"orvala-viewer-cli events: " + unreachable, "the disk cache holds no catalogue"}},
        {{"fetch", "--all"}, 1, {"orvala-viewer-cli fetch: " + unreachable}},
        {{"package", events_.at(0)}, 1, {"orvala-viewer-cli package: " + unreachable}},
    };
    // Runs before anything is fetched, so there is no catalogue in the cache to fall back on. The
    // last check tells a failed connection, status 1, from a mistake in the arguments, which would
    // print the usage.
    for (const Case& test : empty_cache) {
        const CliRun run = cli(test.arguments, gone.base_url());
        SCOPED_TRACE(test.arguments.front() + ": " + run.err);
        EXPECT_EQ(run.status, test.status);
        EXPECT_TRUE(run.out.empty()) << run.out;
        for (const std::string& part : test.said) EXPECT_THAT(run.err, ::testing::HasSubstr(part));
        EXPECT_THAT(run.err, ::testing::Not(::testing::HasSubstr("Usage:")));
    }

    ASSERT_EQ(cli({"fetch", events_.at(0)}, database.base_url()).status, 0);
    const CliRun offline = cli({"events", "--offline", "--json"}, gone.base_url());
    ASSERT_EQ(offline.status, 0) << offline.err;
    // The listing goes to standard output and the note about the database to standard error, so a
    // script can still parse the JSON. It must be the same JSON as that of the `--offline` run
    // before it.
    const CliRun fallback = cli({"events", "--json"}, gone.base_url());
    EXPECT_EQ(fallback.status, 0) << fallback.err;
    EXPECT_EQ(Json::parse(fallback.out), Json::parse(offline.out));
    EXPECT_THAT(fallback.err, ::testing::HasSubstr(unreachable));
    EXPECT_THAT(fallback.err, ::testing::HasSubstr("the events of the disk cache follow, as with --offline"));

    const CliRun uncached = cli({"package", events_.at(1)}, gone.base_url());
    EXPECT_EQ(uncached.status, 1);
    EXPECT_THAT(uncached.err, ::testing::HasSubstr("orvala-viewer-cli package: " + unreachable))
        << uncached.err;
    // Checks that the failed run left no archive under the name it would use by default, where a
    // script might pick it up.
    EXPECT_FALSE(fs::exists(install_ / (events_.at(1) + ".zip")));
    // The event fetched above is whole in the cache, so packing it works although the server is
    // gone.
    const CliRun cached = cli({"package", events_.at(0)}, gone.base_url());
    EXPECT_EQ(cached.status, 0) << cached.err;
}

// The stations column counts the stations whose records the cache holds, which the page loads: a
// station the catalogue lists without its record file is not counted.
TEST_F(CommandLine, EventsCountTheStationsWithRecords) {
    StaticHttpServer database(database_root());
    ASSERT_EQ(cli({"fetch", "--all"}, database.base_url()).status, 0);
    const fs::path stations = cached_event(events_.at(1)) / "Stations";
    std::vector<fs::path> records;
    for (const auto& entry : fs::directory_iterator(stations)) {
        // Files whose stem ends in "_SA" are left out, so that `records` holds one file per
        // station and its size is the number to expect.
        if (!entry.path().stem().string().ends_with("_SA")) records.push_back(entry.path());
    }
    ASSERT_FALSE(records.empty());
    std::sort(records.begin(), records.end());
    // The list was sorted first, so the same file is removed in each run. Only this test's cache
    // loses it; the database and the vector keep their sizes, which is why the expected count
    // below is `records.size() - 1`.
    fs::remove(records.front());

    for (const Json& event : events_json(cli({"events", "--offline", "--json"}, database.base_url()))) {
        SCOPED_TRACE(event.dump());
        // Loads the event from the same cache as the page would, so the count is checked for the
        // untouched events as well as for the changed one.
        const auto loaded = data_service::load_event(cached_event(event.at("event")),
                                                     data_service::cached_workbook_path(install_ / ".cache"));
        EXPECT_EQ(event.at("stations"), loaded->stations.size());
        if (event.at("event") == events_.at(1)) {
            EXPECT_EQ(event.at("stations"), records.size() - 1);
        }
    }
}

// The page's CSV export of a station's spectra, column for column and digit for digit, for the choices of
// damping, horizontal measure and processing; the command line puts the event and station in front.
TEST_F(CommandLine, SpectraAreThePagesCsvExport) {
    StaticHttpServer database(database_root());
    const std::string event = events_.at(0);
    ASSERT_EQ(cli({"fetch", event}, database.base_url()).status, 0);
    test_support::ViewerProcess viewer(install_.path(), database.base_url());
    const Json stations = viewer.call("select_event", {event}, Json::array(), "event-dropdown.value").at(1);
    const std::size_t index = stations.size() - 1;
    const std::string station = stations.at(index).at("label");
    const std::string band = "&band_low=0.2&band_high=20&band_order=2";
    const struct {
        std::vector<std::string> options;
        std::string query;
        std::string header_part;  // a header the table must have
    } cases[] = {
        {{}, "damping=file&measure=as-recorded", "EW Sa 5 % file (g)"},
        {{"--damping", "10"},
         "damping=10&measure=as-recorded",
         "EW pseudo-spectral acceleration 10 % computed (g)"},
        {{"--damping", "5", "--measure", "rotd100"},
         "damping=5&measure=RotD100",
         "RotD100 angle from EW towards NS (deg)"},
        {{"--measure", "rotd50-rotd100", "--processing", "band-pass:0.2,20,2"},
         "damping=file&measure=RotD50%20and%20RotD100" + band,
         "RotD50 pseudo-spectral acceleration 5 % (g)"},
        {{"--damping", "2", "--measure", "rotd50", "--processing", "band-pass:0.2,20,2"},
         "damping=2&measure=RotD50" + band,
         "NS pseudo-spectral acceleration 2 % computed (g)"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.query);
        std::vector<std::string> arguments = {"spectra", event, "--station", station};
        arguments.insert(arguments.end(), test.options.begin(), test.options.end());
        const CliRun run = cli(arguments, database.base_url());
        ASSERT_EQ(run.status, 0) << run.err;
        // The page takes the station's position in the list and the program its label. The query
        // already holds the damping, the measure and, where chosen, the band-pass.
        const auto page = viewer.get("/export-csv/spectra?event=" + event +
                                     "&station=" + std::to_string(index) + "&" + test.query);
        ASSERT_TRUE(page);
        ASSERT_EQ(page->status, 200) << page->body;
        EXPECT_THAT(page->body, ::testing::HasSubstr(test.header_part));
        // Line by line: "event,station," and then the page's line.
        std::vector<std::string> expected;
        std::size_t start = 0;
        for (std::size_t end; (end = page->body.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = page->body.substr(start, end - start);
            // `expected` is empty only for the first line, so the header gets the two column names
            // and each later line the event and the station: a page line "0.1,2" becomes
            // "EVENT,STATION,0.1,2".
            expected.push_back((expected.empty() ? "event,station," : event + "," + station + ",") + line);
        }
        std::string joined;
        for (const std::string& line : expected) joined += line + "\n";
        // Compares the whole output as one text, so that additional lines, a changed order or a
        // differently rounded digit all fail. Only the line ends are evened out first.
        EXPECT_EQ(with_unix_line_ends(run.out), joined);
    }
}

// A band-pass some stations' sampling cannot hold: those are named and left out, the others written,
// exit status 1; every row records the processing it was computed under.
TEST_F(CommandLine, ParametersLeaveOutStationsTheFilterDoesNotSuit) {
    StaticHttpServer database(database_root());
    ASSERT_EQ(cli({"fetch", "--all"}, database.base_url()).status, 0);
    const std::string processing = "band-pass:0.1,60,4";
    // The same filter as in the option text, to be asked of the library directly. At 100 samples
    // per second the limit is 0.9 × 50 = 45 Hz, so a corner of 60 Hz is refused; at 200 it is 0.9
    // × 100 = 90 Hz, and the station is kept.
    const ground_motion::BandPass filter{0.1, 60.0, 4};
    std::set<std::pair<std::string, std::string>> kept, left_out;
    for (const std::string& event : events_) {
        const auto loaded = data_service::load_event(cached_event(event),
                                                     data_service::cached_workbook_path(install_ / ".cache"));
        for (const auto& station : loaded->stations) {
            // An empty text means that the filter suits this time step; otherwise it names the
            // problem. The pairs include the event because the same station can occur in several.
            const bool suits = ground_motion::band_pass_problem(filter, station.dt_s).empty();
            (suits ? kept : left_out).insert({event, station.name});
        }
    }
    // Both groups must have members, or one half of what follows would be checked on nothing.
    ASSERT_FALSE(kept.empty()) << "the fixture needs stations sampled at 200 Hz";
    ASSERT_FALSE(left_out.empty()) << "the fixture needs stations sampled at 100 Hz";

    // Returns the last column's name along with the rows, because the processing has to be the
    // last column, and reading by column name would not show its place.
    const auto rows_of = [&](const std::string& file) {
        ChildProcess python({"python3", "-c",
                             "import csv, json, sys\n"
                             "reader = csv.DictReader(open(sys.argv[1], encoding='utf-8'))\n"
                             "rows = list(reader)\n"
                             "print(json.dumps({'last': reader.fieldnames[-1],"
                             " 'rows': [[r['event'], r['station'], r['processing']] for r in rows]}))",
                             (install_ / file).string()});
        EXPECT_EQ(python.wait(std::chrono::seconds(60)), 0) << python.standard_error();
        return Json::parse(python.standard_output());
    };
    const CliRun run = cli({"parameters", "--all-cached", "--processing", processing, "--output", "band.csv"},
                           database.base_url());
    EXPECT_EQ(run.status, 1);
    for (const auto& [event, station] : left_out) {
        EXPECT_THAT(run.err,
                    ::testing::HasSubstr("orvala-viewer-cli parameters: left out " + event + ", station " +
                                         station + ": The high corner must be at most 0.9 × Nyquist"));
    }
    EXPECT_THAT(run.err, ::testing::HasSubstr(std::to_string(left_out.size()) + " station"));
    const Json band = rows_of("band.csv");
    EXPECT_EQ(band.at("last"), "processing");
    std::set<std::pair<std::string, std::string>> written;
    for (const Json& row : band.at("rows")) {
        written.insert({row.at(0).get<std::string>(), row.at(1).get<std::string>()});
        EXPECT_EQ(row.at(2), processing);
    }
    EXPECT_EQ(written, kept);
    // The set above shows which stations were written; this count shows that each has its three
    // component rows, with none repeated or left out.
    EXPECT_EQ(band.at("rows").size(), 3 * kept.size());

    // The same cache without a filter gives the rows of both groups and status 0, so the stations
    // left out before were refused for the filter and not for their data.
    const CliRun published =
        cli({"parameters", "--all-cached", "--output", "published.csv"}, database.base_url());
    EXPECT_EQ(published.status, 0) << published.err;
    const Json all = rows_of("published.csv");
    EXPECT_EQ(all.at("rows").size(), 3 * (kept.size() + left_out.size()));
    for (const Json& row : all.at("rows")) EXPECT_EQ(row.at(2), "as-published");
}

// On a terminal of 60 columns the progress line stays within 59 (a line filling the last column wraps on
// some terminals) and its percentage, counted by the event's files, only grows. The terminal is a
// pseudo-terminal from util-linux's script.
TEST_F(CommandLine, FetchOnATerminalDrawsOneLineWithinItsWidth) {
#ifdef _WIN32
    GTEST_SKIP() << "the pseudo-terminal comes from util-linux's script";
#else
    StaticHttpServer database(database_root());
    const std::string event = events_.at(0);
    // `stty` sets the width of the pseudo-terminal before the program starts. `exec` then puts the
    // program in the shell's place, so that `script`, run with its -e option, passes on the
    // program's own exit status.
    const std::string command =
        "stty cols 60 && exec '" + (install_ / CLI_FILE).string() + "' fetch " + event;
    ChildProcess run({"script", "-qfec", command, "/dev/null"}, {{"ORVALA_BASE_URL", database.base_url()}},
                     install_.path());
    ASSERT_EQ(run.wait(RUN_TIMEOUT), 0) << run.standard_output() << run.standard_error();
    const std::string shown = run.standard_output();
    // Back to the first column, then erase to the end of the line. Each redraw of the progress
    // line begins with this sequence, so it marks where one ends and the next starts.
    const std::string clear = "\r\x1b[K";
    std::vector<int> percents;
    for (std::size_t at = shown.find(clear); at != std::string::npos; at = shown.find(clear, at + 1)) {
        const std::size_t start = at + clear.size();
        // The drawn text runs up to the next carriage return or line feed. Its length is counted
        // in bytes, which equals the columns as long as the line is plain ASCII.
        const std::string line = shown.substr(start, shown.find_first_of("\r\n", start) - start);
        SCOPED_TRACE(line);
        EXPECT_LE(line.size(), 59u);
        if (line.starts_with("event 1/1 ")) {
            const std::size_t sign = line.find('%');
            ASSERT_NE(sign, std::string::npos);
            // The number lies between the last blank before the percent sign and the sign itself,
            // so padding in front of it does no harm: from "  42%" the digits are "42".
            const std::size_t digits = line.rfind(' ', sign) + 1;
            percents.push_back(std::stoi(line.substr(digits, sign - digits)));
        }
    }
    ASSERT_FALSE(percents.empty()) << shown;
    // Equal neighbours are allowed, since the line may be redrawn without the whole percentage
    // having changed; only a step back fails.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << shown;
    EXPECT_LE(percents.back(), 100);
    EXPECT_THAT(shown, ::testing::HasSubstr(event + ": done ("));
    EXPECT_TRUE(fs::exists(cached_event(event) / "download_finished.txt"));
#endif
}

TEST_F(CommandLine, PackageHoldsThePageDownloadsEntries) {
    StaticHttpServer database(database_root());
    const std::string event = events_.at(0);
    // Nothing was fetched before, so the command has to get the event from the database itself
    // before it can pack it.
    const CliRun run = cli({"package", event, "--output", "mine.zip"}, database.base_url());
    ASSERT_EQ(run.status, 0) << run.err;

    test_support::ViewerProcess viewer(install_.path(), database.base_url());
    // This request makes the viewer build its own archive, which is then read from the cache's
    // download folder. The names and their order are compared, not the bytes.
    const auto reply = viewer.get("/download-event/" + event);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
    const std::vector<std::string> page =
        zip_entry_names(install_ / ".cache" / "downloads" / (event + ".zip"));
    EXPECT_GT(page.size(), 5u);
    EXPECT_EQ(zip_entry_names(install_ / "mine.zip"), page);
}

TEST_F(CommandLine, ArgumentMistakesExitWithStatusTwoAndTheUsage) {
    StaticHttpServer database(database_root());
    // With one event and the catalogue in the cache, the cases that name this event get past the
    // event check and fail for the station or damping they are meant for.
    ASSERT_EQ(cli({"fetch", events_.at(0)}, database.base_url()).status, 0);
    const std::string not_listed = "2001-01-01_00-00-00_UTC";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;  // part of the first line
        std::string usage;    // part of the usage that follows
    };
    // The dates include a day and a month that do not exist, so a check of the pattern alone would
    // not do. The three refused processings have corners in the wrong order, an unknown kind of
    // filter, and an order of 3 with corners that are in order.
    const Case cases[] = {
        {{"frobnicate"}, "unknown command 'frobnicate'", "Usage: orvala-viewer-cli COMMAND"},
        {{}, "no command given", "Usage: orvala-viewer-cli COMMAND"},
        {{"parameters", not_listed},
         "unknown event '" + not_listed + "'",
         "Usage: orvala-viewer-cli parameters"},
        {{"fetch", not_listed}, "unknown event '" + not_listed + "'", "Usage: orvala-viewer-cli fetch"},
        {{"package", not_listed}, "unknown event '" + not_listed + "'", "Usage: orvala-viewer-cli package"},
        {{"spectra", events_.at(0), "--station", "NOPE"}, "unknown station 'NOPE'", "spectra EVENT"},
        {{"parameters", "2024-5-20_18-10-00_UTC"}, "is not an event identifier", "parameters (EVENT"},
        {{"events", "--since", "2024-02-30"},
         "--since needs a date YYYY-MM-DD",
         "Usage: orvala-viewer-cli events"},
        {{"fetch", "--all", "--since", "yesterday"}, "--since needs a date", "fetch (EVENT"},
        {{"events", "--min-magnitude", "four"}, "--min-magnitude needs a number", "events ["},
        {{"parameters", "--all-cached", "--processing", "band-pass:1,0.5,4"},
         "--processing is as-published or band-pass:",
         "parameters (EVENT"},
        {{"parameters", "--all-cached", "--processing", "low-pass:5"},
         "--processing is as-published or band-pass:",
         "parameters (EVENT"},
        {{"parameters", "--all-cached", "--processing", "band-pass:0.1,25,3"},
         "--processing is as-published or band-pass:",
         "parameters (EVENT"},
        {{"parameters", "--all-cached", "--format", "xml"}, "--format is csv or json", "parameters (EVENT"},
        {{"spectra", events_.at(0), "--damping", "7"}, "--damping is 2, 5, 10, 20 or file", "spectra EVENT"},
        {{"events", "--colour"}, "unknown option '--colour'", "events ["},
        {{"events", "--until", "2024-13-01"}, "--until needs a date YYYY-MM-DD", "events ["},
        {{"events", "--max-magnitude", "big"}, "--max-magnitude needs a number", "events ["},
        {{"events", "--since", "2025-01-02", "--until", "2025-01-01"},
         "--since 2025-01-02 comes after --until",
         "events ["},
        {{"events", "--min-magnitude", "3", "--max-magnitude", "2"},
         "--min-magnitude is above --max-magnitude",
         "events ["},
        {{"events", "--bbox", "40,41,14"}, "--bbox needs LAT_MIN,LAT_MAX,LON_MIN,LON_MAX", "events ["},
        {{"events", "--bbox", "40,41,14,x"}, "--bbox needs LAT_MIN,LAT_MAX,LON_MIN,LON_MAX", "events ["},
        {{"events", "--bbox", "41,40,14,15"}, "--bbox needs LAT_MIN <= LAT_MAX", "events ["},
        {{"events", "--bbox", "40,91,14,15"}, "--bbox needs LAT_MIN <= LAT_MAX within", "events ["},
        {{"parameters", "--all-cached", "--output"},
         "the option --output needs a value",
         "parameters (EVENT"},
        {{"parameters"}, "name the events, or give --all-cached", "parameters (EVENT"},
    };
    for (const Case& test : cases) {
        const CliRun run = cli(test.arguments, database.base_url());
        SCOPED_TRACE(run.err);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.empty()) << run.out;
        const std::string first_line = run.err.substr(0, run.err.find('\n'));
        EXPECT_NE(first_line.find(test.message), std::string::npos);
        EXPECT_TRUE(first_line.starts_with("orvala-viewer-cli: "));
        // The search for the usage starts after the first line, so the text must really follow the
        // message and cannot be satisfied by it.
        EXPECT_NE(run.err.find(test.usage, first_line.size()), std::string::npos);
    }
    // A run that stops at a mistake writes nothing at its output path.
    EXPECT_EQ(cli({"parameters", not_listed, "--output", "never.csv"}, database.base_url()).status, 2);
    EXPECT_FALSE(fs::exists(install_ / "never.csv"));

    // Help that was asked for goes to standard output with status 0, whereas the usage shown after
    // a mistake goes to standard error with status 2.
    const CliRun help = cli({"parameters", "--help"}, database.base_url());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--all-cached"), std::string::npos) << help.out;
    const CliRun version = cli({"--version"}, database.base_url());
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("orvala-viewer-cli ")) << version.out;
}

}  // namespace

// A database with enough events for event and station terms (seven events of 5–8 stations), generated once.
class ResidualsCommand : public CommandLine {
  protected:
    // A static function of this name hides the base class's, so that one has to be called here:
    // the first test below still needs the small database, and `SetUp` and `cli` are inherited
    // unchanged.
    static void SetUpTestSuite() {
        CommandLine::SetUpTestSuite();
        many_ = std::make_unique<TempDir>();
        test_support::generate_fixture_database(
            many_->path(),
            {"--events", "7", "--stations-min", "5", "--stations-max", "8", "--duration-max", "12"});
    }
    static void TearDownTestSuite() {
        many_.reset();
        CommandLine::TearDownTestSuite();
    }
    fs::path index_file() const { return install_ / ".cache" / "parameter_index.sqlite"; }
    static inline std::unique_ptr<TempDir> many_;
};

TEST_F(ResidualsCommand, TooFewEventsGiveTheMessageAndNoTable) {
    // Uses the small database of the base class on purpose; its three events are below the five
    // that the fit needs.
    StaticHttpServer database(database_root());
    ASSERT_EQ(cli({"fetch", "--all"}, database.base_url()).status, 0);
    const CliRun run = cli({"residuals"}, database.base_url());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(
        with_unix_line_ends(run.err),
        ::testing::HasSubstr("Event and station terms need 5 events recorded by at least 3 stations; the "
                             "cache holds 3 such events (3 whole events cached)."));
}

TEST_F(ResidualsCommand, CsvAndJsonShapesAndTheSameRowsAfterTheIndexIsDeletedOrDamaged) {
    StaticHttpServer database(many_->path());
    ASSERT_EQ(cli({"fetch", "--all"}, database.base_url()).status, 0);
    const CliRun first = cli({"residuals", "--measure", "sa-0.3", "--site", "B"}, database.base_url());
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(fs::is_regular_file(index_file()));
    const std::string csv = with_unix_line_ends(first.out);
    // The rows, a blank line, the fit.
    const std::size_t blank = csv.find("\n\n");
    ASSERT_NE(blank, std::string::npos);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "event,station,magnitude,distance (km),observed,median,R,dB,dS2S,dWS");
    // The fit's block: a header and one line per parameter whose value reads back whole as a number
    // (checked without a regular expression: the Windows build of GoogleTest has no character classes).
    std::istringstream fit_lines(csv.substr(blank + 2));
    std::vector<std::string> fit_block;
    for (std::string line; std::getline(fit_lines, line);) fit_block.push_back(line);
    ASSERT_EQ(fit_block.size(), 5u) << csv.substr(blank + 2);
    EXPECT_EQ(fit_block[0], "parameter,value");
    const char* parameters[] = {"c", "tau", "phi_s2s", "phi_0"};
    for (std::size_t k = 0; k < 4; ++k) {
        const std::string prefix = std::string(parameters[k]) + ",";
        ASSERT_TRUE(fit_block[k + 1].starts_with(prefix)) << fit_block[k + 1];
        const std::string value = fit_block[k + 1].substr(prefix.size());
        // `stod` stops at the first character that does not belong to a number and puts the count
        // read into `used`. Its equality with the length shows that nothing follows the number, as
        // in "0.5x", where it would be 3 out of 4.
        std::size_t used = 0;
        EXPECT_TRUE(std::isfinite(std::stod(value, &used))) << value;
        EXPECT_EQ(used, value.size()) << value;
    }
    // The header's line end is counted, the last row's (at `blank`) is not.
    const auto row_count = static_cast<std::size_t>(std::count(csv.begin(), csv.begin() + blank, '\n'));
    EXPECT_GE(row_count, 35u);  // 7 events of at least 5 stations

    const CliRun json_run =
        cli({"residuals", "--measure", "sa-0.3", "--site", "B", "--format", "json"}, database.base_url());
    ASSERT_EQ(json_run.status, 0) << json_run.err;
    const nlohmann::ordered_json fit = nlohmann::ordered_json::parse(json_run.out);
    for (const char* key : {"c", "tau", "phi_s2s", "phi_0", "records", "event_terms", "station_terms"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(fit.contains(key));
    }
    // Both formats must describe the same fit, so the number of JSON records equals the number of
    // CSV rows counted above.
    ASSERT_EQ(fit.at("records").size(), row_count);
    EXPECT_EQ(fit.at("event_terms").size(), 7u);
    for (const auto& record : fit.at("records")) {
        // Each residual R is split into the constant, the event term, the station term and a rest,
        // so `dWS` must be what remains: with R = 0.9, c = 0.2, dB = 0.3 and dS2S = 0.1 it is 0.3.
        // The tolerance covers rounding in the subtractions only.
        const double rest = record.at("R").get<double>() - fit.at("c").get<double>() -
                            record.at("dB").get<double>() - record.at("dS2S").get<double>();
        EXPECT_NEAR(record.at("dWS").get<double>(), rest, 1e-12);
    }
    for (const auto& station : fit.at("station_terms")) EXPECT_GE(station.at("events").get<int>(), 3);

    // Deleted: built again from the cache. Damaged: replaced, never read.
    fs::remove(index_file());
    const CliRun rebuilt = cli({"residuals", "--measure", "sa-0.3", "--site", "B"}, database.base_url());
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    EXPECT_EQ(rebuilt.out, first.out);
    {
        // Truncates the file and fills it with bytes that are no database. The block closes the
        // stream, so that the damage is on disk before the next run opens the file.
        std::ofstream damage(index_file(), std::ios::binary | std::ios::trunc);
        damage << std::string(8192, 'x');
    }
    const CliRun replaced = cli({"residuals", "--measure", "sa-0.3", "--site", "B"}, database.base_url());
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(replaced.out, first.out);
    std::ifstream header(index_file(), std::ios::binary);
    std::string magic(15, '\0');
    // An SQLite database begins with this text. Finding it shows that a new index took the damaged
    // file's place, which the equal output alone would not tell.
    header.read(magic.data(), 15);
    EXPECT_EQ(magic, "SQLite format 3");
}

TEST_F(ResidualsCommand, TheViewerAndTheCommandLineUseTheIndexAtOnce) {
    StaticHttpServer database(many_->path());
    ASSERT_EQ(cli({"fetch", "--all"}, database.base_url()).status, 0);
    // The reference for all that follows, made while nothing else uses the index. The index is
    // then deleted, so that the concurrent runs have to build it and do not just read it.
    const CliRun alone = cli({"residuals", "--format", "json"}, database.base_url());
    ASSERT_EQ(alone.status, 0) << alone.err;
    fs::remove(index_file());

    // The viewer writes each picked event into the index while two command-line runs build it.
    test_support::ViewerProcess viewer(install_.path(), database.base_url());
    // Both processes are started before either is waited for; going through `cli` would run them
    // one after the other.
    std::vector<std::unique_ptr<ChildProcess>> runs;
    for (int k = 0; k < 2; ++k) {
        runs.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{(install_ / CLI_FILE).string(), "residuals", "--format", "json"},
            std::map<std::string, std::string>{{"ORVALA_BASE_URL", database.base_url()}}, install_.path()));
    }
    fs::path events_folder = install_ / ".cache" / "events";
    for (const auto& entry : fs::directory_iterator(events_folder)) {
        const std::vector<Json> picked = viewer.call("select_event", {entry.path().filename().string()},
                                                     Json::array(), "event-dropdown.value");
        EXPECT_EQ(picked.at(0), entry.path().filename().string());
    }
    for (auto& run : runs) {
        // Each run must succeed and give the very output of the run that was alone, so neither a
        // locked database nor a half-built index may show in its result.
        ASSERT_EQ(run->wait(RUN_TIMEOUT), 0) << run->standard_error();
        EXPECT_EQ(run->standard_output(), alone.out);
    }
    // Reads the index that the three programs filled together, to show that it was left in a
    // usable state.
    const CliRun after = cli({"residuals", "--format", "json"}, database.base_url());
    EXPECT_EQ(after.out, alone.out);
}

TEST_F(ResidualsCommand, AnIndexOfAnotherLayoutIsRebuiltAndHoldsEachRecordsFourierComponents) {
    StaticHttpServer database(many_->path());
    ASSERT_EQ(cli({"fetch", "--all"}, database.base_url()).status, 0);
    const CliRun first = cli({"residuals", "--measure", "pgv"}, database.base_url());
    ASSERT_EQ(first.status, 0) << first.err;
    {
        // Another version's file whose values would change the answer if they were read.
        analysis::SqliteConnection index(index_file());
        // The planted values would shift the fit if they were used, and the changed
        // `user_version`, a number SQLite keeps in the file for the application, marks the layout
        // as another one. The block closes the connection before the program opens the file.
        index.execute("UPDATE measures SET ew = 1e9, ns = 1e9; PRAGMA user_version = 99;");
    }
    const CliRun again = cli({"residuals", "--measure", "pgv"}, database.base_url());
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, first.out);

    // The station's records across events: each the H/V core's smoothed components of that record.
    const fs::path cache = install_ / ".cache";
    std::map<std::string, std::vector<std::string>> events_of_station;
    for (const std::string& event : data_service::list_cached_events(cache)) {
        const auto paths = data_service::cached_event_paths(event, cache);
        const auto loaded = data_service::load_event(paths.folder, paths.workbook);
        for (const auto& station : loaded->stations) events_of_station[station.name].push_back(event);
    }
    // Chooses the station with the most events, the first such in name order if several tie, so
    // that the comparison covers as many records as the data offers.
    const auto busiest =
        std::max_element(events_of_station.begin(), events_of_station.end(),
                         [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    const auto records = analysis::station_hv_records(cache, busiest->first);
    ASSERT_EQ(records.size(), busiest->second.size());
    // The records are expected in the order of their event identifiers, so the names are sorted
    // before the two lists are compared by position.
    std::sort(busiest->second.begin(), busiest->second.end());
    for (std::size_t k = 0; k < records.size(); ++k) {
        SCOPED_TRACE(records[k].event_id);
        EXPECT_EQ(records[k].event_id, busiest->second[k]);
        const auto paths = data_service::cached_event_paths(records[k].event_id, cache);
        const auto event = data_service::load_event(paths.folder, paths.workbook);
        const auto at = std::find_if(event->stations.begin(), event->stations.end(),
                                     [&](const auto& s) { return s.name == busiest->first; });
        // The station is surely found, because its events were collected from these same loads.
        // The distance from the beginning is then the index of its records.
        const std::size_t s = static_cast<std::size_t>(at - event->stations.begin());
        const auto expected = ground_motion::smoothed_components(
            event->records[s][0], event->records[s][1], event->records[s][2], event->stations[s].dt_s);
        EXPECT_FALSE(expected.frequencies_hz.empty());
        // Exact equality again: the components that came by way of the index must be the doubles
        // that the computation gives, with nothing lost in storing them.
        EXPECT_EQ(records[k].components.frequencies_hz, expected.frequencies_hz);
        EXPECT_EQ(records[k].components.ew, expected.ew);
        EXPECT_EQ(records[k].components.ns, expected.ns);
        EXPECT_EQ(records[k].components.ud, expected.ud);
    }
    // A station that no event recorded gives an empty list, not an error.
    EXPECT_TRUE(analysis::station_hv_records(cache, "NOSUCH").empty());
}
