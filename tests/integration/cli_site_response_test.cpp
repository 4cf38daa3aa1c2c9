// The command line's site response as a script runs it: installed in a temporary folder, its cache filled
// by its own fetch from a generated database whose events share most of their stations. Its numbers are
// compared with the site response computed from the events as the page loads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/site_response.h"
#include "data_service/disk_cache.h"
#include "data_service/event_loader.h"
#include "support/child_process.h"
#include "support/fixture_database.h"
#include "support/static_http_server.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using test_support::ChildProcess;
using test_support::StaticHttpServer;
using test_support::TempDir;

// Computes each site estimate twice: once in the child process, from its disk cache, and once
// inside the test, from the same cache through `load_event`, `smoothed_components` and
// `site_response`. The suite's setup generates the database, installs the program and fills the
// cache, and the first three tests work on that one cache. `cli` runs the program and returns its
// status and texts, while `page_response` supplies the expected numbers and keeps the loaded
// records for later calls. The last test builds a cache of its own, since it needs fewer events
// than the shared one holds.
const std::string CLI_FILE = std::string("orvala-viewer-cli") + VIEWER_EXECUTABLE_SUFFIX;
constexpr auto RUN_TIMEOUT = std::chrono::seconds(180);
// The order counts as well as the names: `Json` is the ordered type here, so a JSON object's keys
// are compared with this list in sequence. The CSV test takes the list's size, six, as the number
// of cells in a row.
const std::vector<std::string> SUMMARY_KEYS = {"station",        "f0_median", "sigma_ln_f0",
                                               "peak_frequency", "peak_hv",   "events"};
constexpr const char* TOO_FEW = "at least 3 events are needed for a site estimate";

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// Drops carriage returns wherever they stand, so that a Windows run's text can be split at "\n"
// and compared like that of any other platform.
std::string with_unix_line_ends(std::string text) {
    std::erase(text, '\r');
    return text;
}

// `getline` drops the line end and yields nothing after a final one, so "a\nb\n" gives two lines,
// not three, and the tests can count rows by the vector's size.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> cells_of(const std::string& line) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        cells.push_back(line.substr(start, comma - start));
    // The rest after the last comma is pushed even when it is empty, so a row has one cell more
    // than it has commas: "X,,,,,2" gives six cells, four of them empty. Quotes have no meaning
    // here, so the splitter suits only cells that hold no comma.
    cells.push_back(line.substr(start));
    return cells;
}

class SiteResponseCommand : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        database_ = std::make_unique<TempDir>();
        // Four events, each recorded by nearly every station of the network.
        test_support::generate_fixture_database(
            database_->path(), {"--small", "--events", "4", "--stations-min", "38", "--stations-max", "40"});
        for (const auto& entry : fs::directory_iterator(database_->path() / "3_Records"))
            events_.push_back(entry.path().filename().string());
        // A directory is iterated in no fixed order; sorting makes `events_.at(0)` and
        // `events_.at(1)` the same events on each platform.
        std::sort(events_.begin(), events_.end());
        install_ = std::make_unique<TempDir>();
        fs::copy_file(test_support::runtime_dir() / CLI_FILE, *install_ / CLI_FILE);
        // Local to the setup: later runs in the shared install are given the default base URL
        // instead of this server's, so they have to answer from the cache that this fetch filled.
        StaticHttpServer database(database_->path());
        const CliRun fetch = cli(*install_, {"fetch", "--all"}, database.base_url());
        ASSERT_EQ(fetch.status, 0) << fetch.err;
    }
    static void TearDownTestSuite() {
        page_records_.clear();
        install_.reset();
        database_.reset();
    }

    // The arguments are taken by value because the program's own path is put in front of them. The
    // run gets the install folder as its third setting, and a relative output path such as
    // "napa.csv" is looked for there afterwards.
    static CliRun cli(const TempDir& install, std::vector<std::string> arguments,
                      const std::string& base_url = "http://127.0.0.1:9/") {
        arguments.insert(arguments.begin(), (install / CLI_FILE).string());
        ChildProcess process(std::move(arguments), {{"ORVALA_BASE_URL", base_url}}, install.path());
        const int status = process.wait(RUN_TIMEOUT);
        return {status, with_unix_line_ends(process.standard_output()),
                with_unix_line_ends(process.standard_error())};
    }
    static CliRun cli(std::vector<std::string> arguments) { return cli(*install_, std::move(arguments)); }

    // The station's site response from the events as the page loads them, every record in memory.
    static analysis::SiteResponse page_response(const std::string& station) {
        // Loading the events is the slow part, so it happens on the first call only, and later
        // calls for other stations reuse the map. The cache must be filled before that first call,
        // which the suite's setup sees to.
        if (page_records_.empty()) {
            const fs::path cache = *install_ / ".cache";
            for (const std::string& name : events_) {
                const auto paths = data_service::cached_event_paths(name, cache);
                const auto event = data_service::load_event(paths.folder, paths.workbook);
                for (std::size_t s = 0; s < event->stations.size(); ++s) {
                    const auto& record = event->records[s];
                    // `records[s]` belongs to `stations[s]`, so one index picks the three
                    // components and the time step that goes with them. A station gains one entry
                    // per event that recorded it, in the sorted order of `events_`.
                    page_records_[event->stations[s].name].push_back(
                        {name, analysis::origin_time_of(name),
                         ground_motion::smoothed_components(record[0], record[1], record[2],
                                                            event->stations[s].dt_s)});
                }
            }
        }
        // A name that no event recorded gets an empty list from `operator[]`, so the analysis is
        // asked about no records at all instead of the lookup failing.
        return analysis::site_response(station, page_records_[station]);
    }

    static inline std::unique_ptr<TempDir> database_;
    static inline std::unique_ptr<TempDir> install_;
    static inline std::vector<std::string> events_;
    static inline std::map<std::string, std::vector<analysis::StationHvRecord>> page_records_;
};

// Every station of the cache, one row each, with the numbers of the page's own loads to the last bit.
TEST_F(SiteResponseCommand, EveryStationAsThePagesLoadedEventsGiveIt) {
    const CliRun run = cli({"site-response"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    // The header and at least 29 stations. Without a lower bound, a table of the header alone
    // would pass the loop below without one comparison.
    ASSERT_GE(lines.size(), 30u) << run.out;
    EXPECT_EQ(lines[0], "station,f0_median,sigma_ln_f0,peak_frequency,peak_hv,events");
    std::size_t estimated = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const std::vector<std::string> cells = cells_of(lines[i]);
        ASSERT_EQ(cells.size(), SUMMARY_KEYS.size());
        const analysis::SiteResponse expected = page_response(cells[0]);
        const auto& estimate = expected.statistics.estimate;
        if (!estimate) {
            // A station below the three events keeps its row, with an empty first number, and the
            // reason goes to standard error under its name. The run as a whole still ends with
            // status 0.
            EXPECT_EQ(cells[1], "");
            EXPECT_NE(run.err.find(cells[0] + ": " + TOO_FEW), std::string::npos);
            continue;
        }
        ++estimated;
        // Exact equality is meant: the program must print enough digits for `stod` to give back
        // the very same double.
        EXPECT_EQ(std::stod(cells[1]), estimate->f0_median_hz);
        EXPECT_EQ(std::stod(cells[2]), estimate->sigma_ln_f0);
        EXPECT_EQ(std::stod(cells[3]), estimate->peak_frequency_hz);
        EXPECT_EQ(std::stod(cells[4]), estimate->peak_hv);
        EXPECT_EQ(std::stoul(cells[5]), estimate->events);
        EXPECT_GE(estimate->events, 3u);
    }
    // Keeps the comparison from being hollow, since the loop would also pass if each station took
    // the branch without an estimate.
    EXPECT_GE(estimated, 20u);
}

TEST_F(SiteResponseCommand, OptionsChooseStationsFormatCurvesAndOutput) {
    const std::vector<std::string> stations = {"NAPA", "CSTR"};
    // The code below dereferences both estimates, so the test stops here if the generated data
    // gives one of them none. The two names are in reverse alphabetical order, which tells "in the
    // order given" apart from "sorted".
    for (const std::string& station : stations)
        ASSERT_TRUE(page_response(station).statistics.estimate) << station;
    const auto json_of = [](const CliRun& run) {
        EXPECT_EQ(run.status, 0) << run.err;
        return Json::parse(run.out);
    };

    // JSON: the stations in the order given, each with the summary's keys only.
    const Json summary =
        json_of(cli({"site-response", "--station", "NAPA", "--station", "CSTR", "--format", "json"}));
    ASSERT_EQ(summary.size(), 2u);
    for (std::size_t i = 0; i < stations.size(); ++i) {
        std::vector<std::string> keys;
        for (const auto& item : summary[i].items()) keys.push_back(item.key());
        EXPECT_EQ(keys, SUMMARY_KEYS);
        EXPECT_EQ(summary[i]["station"], stations[i]);
        EXPECT_EQ(summary[i]["f0_median"].get<double>(),
                  page_response(stations[i]).statistics.estimate->f0_median_hz);
    }

    // With the curves: the mean and its band at every frequency, in arrays (JSON) or rows (CSV).
    const analysis::SiteResponse napa = page_response("NAPA");
    // Refers into `napa`, which therefore has to be a named variable that outlives it and not the
    // temporary result of the call.
    const auto& estimate = *napa.statistics.estimate;
    const Json curves = json_of(cli({"site-response", "--station=NAPA", "--format", "json", "--curves"}));
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(curves[0]["frequency"].get<std::vector<double>>(), napa.statistics.frequencies_hz);
    EXPECT_EQ(curves[0]["mean_hv"].get<std::vector<double>>(), estimate.mean_hv);
    EXPECT_EQ(curves[0]["minus_sigma_hv"].get<std::vector<double>>(), estimate.lower_hv);
    EXPECT_EQ(curves[0]["plus_sigma_hv"].get<std::vector<double>>(), estimate.upper_hv);

    const CliRun csv = cli({"site-response", "--station", "NAPA", "--curves", "--output", "napa.csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out, "");
    const std::vector<std::string> rows = lines_of(test_support::read_text_file(*install_ / "napa.csv"));
    ASSERT_EQ(rows.size(), 1 + napa.statistics.frequencies_hz.size());
    EXPECT_EQ(rows[0],
              "station,f0_median,sigma_ln_f0,peak_frequency,peak_hv,events,frequency,mean_hv,"
              "minus_sigma_hv,plus_sigma_hv");
    // Row 0 is the header, so `rows[10]` is the tenth frequency, index 9 in the expected arrays.
    // Six summary cells come first, which puts the frequency at cell 6 and the three curves at 7
    // to 9.
    const std::vector<std::string> tenth = cells_of(rows[10]);
    ASSERT_EQ(tenth.size(), 10u);
    EXPECT_EQ(tenth[0], "NAPA");
    EXPECT_EQ(std::stod(tenth[6]), napa.statistics.frequencies_hz[9]);
    EXPECT_EQ(std::stod(tenth[7]), estimate.mean_hv[9]);
    EXPECT_EQ(std::stod(tenth[8]), estimate.lower_hv[9]);
    EXPECT_EQ(std::stod(tenth[9]), estimate.upper_hv[9]);
}

TEST_F(SiteResponseCommand, MistakesExitWithStatusTwoAndWriteNothing) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"site-response", "--station", "NOPE"},
         "unknown station 'NOPE': no whole cached event holds a record of it"},
        {{"site-response", "--station", "NAPA", "--station", "NOPE"}, "unknown station 'NOPE'"},
        {{"site-response", "--station", ""}, "--station needs a station code"},
        {{"site-response", "--format", "xml"}, "--format is csv or json"},
        {{"site-response", "NAPA"}, "unexpected argument 'NAPA'"},
        {{"site-response", "--curves=yes"}, "the option --curves takes no value"},
        {{"site-response", "--output", "never.csv", "--station", "NOPE"}, "unknown station 'NOPE'"},
    };
    for (const Case& test : cases) {
        const CliRun run = cli(test.arguments);
        SCOPED_TRACE(run.err);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // The message has to stand in the first line of standard error; the usage checked next may
        // follow anywhere. With no line end at all, `find` gives `npos` and the whole text counts
        // as the first line.
        EXPECT_NE(run.err.substr(0, run.err.find('\n')).find(test.message), std::string::npos);
        EXPECT_NE(run.err.find("site-response [--station CODE]..."), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(*install_ / "never.csv"));
}

// A cache of two events: every station keeps its count and says why it has no estimate.
TEST_F(SiteResponseCommand, FewerThanThreeEventsGiveNoEstimateAndSayWhy) {
    // A folder of its own, because the shared cache already holds four events and would give most
    // of these stations an estimate.
    TempDir install;
    fs::copy_file(test_support::runtime_dir() / CLI_FILE, install / CLI_FILE);
    StaticHttpServer database(database_->path());
    ASSERT_EQ(cli(install, {"fetch", events_.at(0), events_.at(1)}, database.base_url()).status, 0);
    const CliRun run = cli(install, {"site-response", "--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json stations = Json::parse(run.out);
    ASSERT_FALSE(stations.empty());
    for (const Json& station : stations) {
        SCOPED_TRACE(station.dump());
        for (const char* key : {"f0_median", "sigma_ln_f0", "peak_frequency", "peak_hv"})
            EXPECT_TRUE(station[key].is_null());
        // A station is listed because some cached event recorded it, so its count is at least 1,
        // and with two events fetched it cannot pass 2. The numbers it lacks are JSON nulls, where
        // the CSV has empty cells.
        EXPECT_GE(station["events"].get<int>(), 1);
        EXPECT_LE(station["events"].get<int>(), 2);
        EXPECT_NE(run.err.find(station["station"].get<std::string>() + ": " + TOO_FEW), std::string::npos);
    }
}

}  // namespace
