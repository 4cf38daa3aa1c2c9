// The parameter index behind the views across events. A generated database (ORVALA_BENCH_EVENTS events,
// 120 by default, of 15 stations) is laid into a disk cache; then
//  - the index is built from the events' text files (the file removed before each run), beside numpy reading
//    the same record and spectrum files and finding the same peaks (bench/parameter_index_numpy.py, timed
//    after its imports); the ratio is printed (target: at least 10×);
//  - one newly read event is added (what the selection does after a download; target ≤ 50 ms), and one new
//    event folder is found and read by the next view's refresh;
//  - the card's binding is called through a running viewer, from the request to the answer, on the built
//    index (target ≤ 100 ms).
// Run through bench/parameter_index_bench.sh, which installs numpy (python3-numpy) first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/parameter_index.h"
#include "analysis/sqlite_database.h"
#include "data_service/database_urls.h"
#include "data_service/disk_cache.h"
#include "data_service/download_record.h"
#include "data_service/event_loader.h"
#include "ground_motion/volcanic_gmm.h"
#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/fixture_database.h"
#include "support/refusing_port.h"
#include "support/temp_dir.h"
#include "support/viewer_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* PYTHON = "/usr/bin/python3";
constexpr auto RUN_TIMEOUT = std::chrono::minutes(30);
constexpr int NUMPY_REPEATS = 3;
constexpr double TARGET_RATIO = 10.0;

std::size_t event_count() {
    const char* text = std::getenv("ORVALA_BENCH_EVENTS");
    return text ? static_cast<std::size_t>(std::stoul(text)) : 120;
}

struct Setup {
    test_support::TempDir work;
    fs::path install;
    fs::path cache;
    std::vector<std::string> events;
    nlohmann::json manifest = nlohmann::json::array();
    std::size_t stations = 0;
};

Setup& setup() {
    static const std::unique_ptr<Setup> made = [] {
        auto s = std::make_unique<Setup>();
        const fs::path database = s->work / "database";
        test_support::generate_fixture_database(database, {"--events", std::to_string(event_count()),
                                                           "--stations-min", "15", "--stations-max", "15"});
        s->install = s->work / "install";
        s->cache = s->install / ".cache";
        fs::create_directories(s->cache / "catalogue");
        fs::copy_file(database / "1_Earthquakes" / std::string(data_service::WORKBOOK_FILE_NAME),
                      data_service::cached_workbook_path(s->cache));
        for (const auto& entry : fs::directory_iterator(database / "3_Records")) {
            const fs::path folder = s->cache / "events" / entry.path().filename();
            fs::create_directories(folder);
            fs::copy(entry.path() / "Stations", folder / "Stations");
        }
        s->events = data_service::list_cached_events(s->cache);
        for (const std::string& name : s->events) {
            const auto paths = data_service::cached_event_paths(name, s->cache);
            const auto event = data_service::load_event(paths.folder, paths.workbook);
            // Whole: the record a finished download leaves, so that the index counts the event.
            data_service::holds_whole_event(paths.folder, *event);
            for (const auto& station : event->stations) {
                s->manifest.push_back(
                    {{"record", (paths.folder / "Stations" / (station.name + ".txt")).string()},
                     {"spectrum", (paths.folder / "Stations" / (station.name + "_SA.txt")).string()},
                     {"dt", station.dt_s}});
                ++s->stations;
            }
        }
        return s;
    }();
    return *made;
}

void remove_index(const fs::path& cache) {
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(cache / (std::string(analysis::PARAMETER_INDEX_FILE) + suffix));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// numpy's wall seconds for the same reading, median of its runs; negative without numpy. With `hv`, also each
// record's smoothed Fourier spectra, the rest of what the index keeps.
double numpy_seconds(bool hv) {
    Setup& s = setup();
    const fs::path manifest = s.work / "manifest.json";
    std::ofstream(manifest) << s.manifest.dump();
    nlohmann::json periods = nlohmann::json::array();
    for (const auto& measure : ground_motion::volcanic_gmm_measures()) {
        if (measure.kind == ground_motion::GmmMeasureKind::Sa) periods.push_back(measure.period_s);
    }
    const fs::path script = test_support::source_dir() / "bench" / "parameter_index_numpy.py";
    std::vector<double> runs;
    for (int k = 0; k < NUMPY_REPEATS; ++k) {
        test_support::ChildProcess python(
            {PYTHON, script.string(), manifest.string(), periods.dump(), hv ? "hv" : "peaks"});
        if (python.wait(RUN_TIMEOUT) != 0) return -1.0;
        double wall = 0.0;
        std::istringstream(python.standard_output()) >> wall;
        runs.push_back(wall);
    }
    return median(runs);
}

void BM_IndexBuiltFromTheCache(benchmark::State& state) {
    Setup& s = setup();
    std::vector<double> runs;
    for (auto _ : state) {
        state.PauseTiming();
        remove_index(s.cache);
        state.ResumeTiming();
        const auto start = Clock::now();
        benchmark::DoNotOptimize(analysis::refresh_parameter_index(s.cache));
        runs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double ours = median(runs);
    const double numpy = numpy_seconds(false);
    const double numpy_hv = numpy_seconds(true);
    state.counters["events"] = static_cast<double>(s.events.size());
    state.counters["stations"] = static_cast<double>(s.stations);
    state.counters["numpy_s"] = numpy;
    state.counters["ratio"] = numpy > 0.0 ? numpy / ours : 0.0;
    state.counters["ratio_with_hv"] = numpy_hv > 0.0 ? numpy_hv / ours : 0.0;
    std::printf(
        "index built from %zu events (%zu stations): %.3f s; numpy reading and peak-finding %.3f s: "
        "%.1fx (target %.0fx)\n",
        s.events.size(), s.stations, ours, numpy, numpy > 0.0 ? numpy / ours : 0.0, TARGET_RATIO);
}
BENCHMARK(BM_IndexBuiltFromTheCache)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The selection's addition of an event it has just read (the event already in memory).
void BM_OneLoadedEventAdded(benchmark::State& state) {
    Setup& s = setup();
    analysis::refresh_parameter_index(s.cache);
    const auto paths = data_service::cached_event_paths(s.events.front(), s.cache);
    const auto event = data_service::load_event(paths.folder, paths.workbook);
    for (auto _ : state) {
        state.PauseTiming();
        {
            analysis::SqliteConnection index(s.cache / analysis::PARAMETER_INDEX_FILE);
            analysis::SqliteStatement forget(index, "UPDATE events SET fingerprint = '' WHERE name = ?1");
            forget.bind(1, event->name).run();
        }
        state.ResumeTiming();
        analysis::index_loaded_event(s.cache, paths.folder, *event);
    }
}
BENCHMARK(BM_OneLoadedEventAdded)->Unit(benchmark::kMillisecond)->UseRealTime();

// A view's refresh that finds one event folder it has not indexed and reads it from its text files.
void BM_OneNewFolderFoundByAView(benchmark::State& state) {
    Setup& s = setup();
    analysis::refresh_parameter_index(s.cache);
    const std::string& name = s.events.front();
    for (auto _ : state) {
        state.PauseTiming();
        {
            analysis::SqliteConnection index(s.cache / analysis::PARAMETER_INDEX_FILE);
            analysis::SqliteStatement forget(index, "UPDATE events SET fingerprint = '' WHERE name = ?1");
            forget.bind(1, name).run();
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(analysis::refresh_parameter_index(s.cache));
    }
}
BENCHMARK(BM_OneNewFolderFoundByAView)->Unit(benchmark::kMillisecond)->UseRealTime();

// The card's binding through a running viewer (offline), from the request to the answer, index built.
void BM_CardAnswer(benchmark::State& state) {
    Setup& s = setup();
    analysis::refresh_parameter_index(s.cache);
    test_support::install_browser_entry(s.install);
    test_support::ViewerProcess viewer(s.install, test_support::refusing_database_url());
    const nlohmann::json inputs = {true, "pga", "A", s.events.front()};
    for (auto _ : state) {
        const auto answer =
            viewer.call("update_across_events", inputs, nlohmann::json::array(), "across-events-open.data");
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_CardAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
