// The command line's parameter table of every cached event, against numpy computing the same columns from
// the same cached station files in the same run. A generated database (12 events of 5-25 stations,
// records of 20-90 s) is laid into a disk cache beside the program; then, for the newest 1, 2, ... up to
// all events, `orvala-viewer-cli parameters EVENT... --output FILE` runs as a process (its whole run:
// start, catalogue sheet, loading, analysis on every core, writing) and bench/cli_parameters_numpy.py
// loads each record with numpy.loadtxt and computes the ten parameters and the rotated peaks (timed after
// its imports). Prints, per row, the stations, the median wall and processor times of both and their
// ratios; then the least-squares lines time = a + b x stations and time = a + b x samples through the
// program's times with the largest relative deviation from each, and checks that both tables hold the same
// numbers. Target: at least 10 times numpy, time linear in the stations. Run through
// bench/cli_parameters_bench.sh, which installs numpy (python3-numpy) first.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "data_service/database_urls.h"
#include "data_service/disk_cache.h"
#include "data_service/event_loader.h"
#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int CLI_REPEATS = 5;
constexpr int NUMPY_REPEATS = 3;
constexpr auto RUN_TIMEOUT = std::chrono::minutes(10);
// The ten parameters, then RotD50 and RotD100 of PGA, PGV and PGD.
constexpr std::size_t PARAMETER_COUNT = 16;
const std::vector<std::string> DATABASE_OPTIONS = {"--events", "12"};
constexpr std::size_t CLI_HEAD_COLUMNS = 7;    // event ... hypocentral distance
constexpr std::size_t NUMPY_HEAD_COLUMNS = 3;  // event, station, component
constexpr double TARGET_RATIO = 10.0;
// Debian's interpreter, which python3-numpy installs into.
constexpr const char* PYTHON = "/usr/bin/python3";
const std::string CLI_FILE = std::string("orvala-viewer-cli") + VIEWER_EXECUTABLE_SUFFIX;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One run's wall time and processor time (user + system, all its threads), in seconds.
struct Times {
    double wall = 0.0;
    double processor = 0.0;
};

Times medians(const std::vector<Times>& runs) {
    std::vector<double> wall;
    std::vector<double> processor;
    for (const Times& run : runs) {
        wall.push_back(run.wall);
        processor.push_back(run.processor);
    }
    return {median(wall), median(processor)};
}

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
}

// Runs `arguments` in `folder` and waits for its end without polling, so the wall time carries no
// waiting of ours; the processor time is the child's own.
Times run_timed(const std::vector<std::string>& arguments, const fs::path& folder) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string where = folder.string();
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (chdir(where.c_str()) == 0) execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments[0] + " " + arguments[1] + " failed (status " +
                                 std::to_string(status) + ")");
    return {wall, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// The least-squares line y = a + b x and the largest deviation from it relative to y.
struct Line {
    double a = 0.0;
    double b = 0.0;
    double largest_deviation = 0.0;
};

Line fit_line(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    double mx = 0.0;
    double my = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        mx += x[i] / n;
        my += y[i] / n;
    }
    double sxy = 0.0;
    double sxx = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    Line line;
    line.b = sxx > 0.0 ? sxy / sxx : 0.0;
    line.a = my - line.b * mx;
    for (std::size_t i = 0; i < x.size(); ++i)
        line.largest_deviation =
            std::max(line.largest_deviation, std::abs(y[i] - (line.a + line.b * x[i])) / y[i]);
    return line;
}

struct Setup {
    test_support::TempDir work;
    fs::path install;
    std::vector<std::string> events;        // newest first
    std::vector<std::size_t> stations;      // per event
    std::vector<std::size_t> samples;       // per event: samples of one component, over its stations
    std::vector<nlohmann::json> manifests;  // per event: {event, station, file, dt} per station
};

Setup& setup() {
    // Destroyed at exit, which removes the folder.
    static const std::unique_ptr<Setup> made = [] {
        auto s = std::make_unique<Setup>();
        const fs::path database = s->work / "database";
        test_support::generate_fixture_database(database, DATABASE_OPTIONS);
        s->install = s->work / "install";
        const fs::path cache = s->install / ".cache";
        fs::create_directories(cache / "catalogue");
        fs::copy_file(test_support::runtime_dir() / CLI_FILE, s->install / CLI_FILE);
        fs::copy_file(database / "1_Earthquakes" / std::string(data_service::WORKBOOK_FILE_NAME),
                      data_service::cached_workbook_path(cache));
        for (const auto& entry : fs::directory_iterator(database / "3_Records")) {
            const std::string name = entry.path().filename().string();
            fs::create_directories(cache / "events" / name);
            fs::copy(entry.path() / "Stations", cache / "events" / name / "Stations");
        }
        s->events = data_service::list_cached_events(cache);
        for (const std::string& name : s->events) {
            const data_service::EventPaths paths = data_service::cached_event_paths(name, cache);
            const auto event = data_service::load_event(paths.folder, paths.workbook);
            nlohmann::json manifest = nlohmann::json::array();
            for (const auto& station : event->stations) {
                manifest.push_back({{"event", name},
                                    {"station", station.name},
                                    {"file", (paths.folder / "Stations" / (station.name + ".txt")).string()},
                                    {"dt", station.dt_s}});
            }
            s->stations.push_back(event->stations.size());
            std::size_t samples = 0;
            for (const auto& record : event->records) samples += record[0].size();
            s->samples.push_back(samples);
            s->manifests.push_back(std::move(manifest));
        }
        return s;
    }();
    return *made;
}

// One whole run of the program over the newest `count` events.
Times run_cli(std::size_t count, const fs::path& output) {
    Setup& s = setup();
    std::vector<std::string> arguments = {(s.install / CLI_FILE).string(), "parameters"};
    arguments.insert(arguments.end(), s.events.begin(),
                     s.events.begin() + static_cast<std::ptrdiff_t>(count));
    arguments.insert(arguments.end(), {"--output", output.string()});
    return run_timed(arguments, s.install);
}

// The times numpy took for the same stations, as the script measures them (after its imports); negative
// without numpy.
Times run_numpy(std::size_t count, const fs::path& output) {
    Setup& s = setup();
    nlohmann::json manifest = nlohmann::json::array();
    for (std::size_t e = 0; e < count; ++e) {
        for (const auto& station : s.manifests[e]) manifest.push_back(station);
    }
    const fs::path manifest_file = s.work / "manifest.json";
    std::ofstream(manifest_file) << manifest.dump();
    const fs::path script = test_support::source_dir() / "bench" / "cli_parameters_numpy.py";
    test_support::ChildProcess python({PYTHON, script.string(), manifest_file.string(), output.string()});
    if (python.wait(RUN_TIMEOUT) != 0) return {-1.0, -1.0};
    Times times;
    std::istringstream(python.standard_output()) >> times.wall >> times.processor;
    return times;
}

std::vector<std::vector<std::string>> csv_rows(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream cells_in(line);
        for (std::string cell; std::getline(cells_in, cell, ',');) cells.push_back(cell);
        rows.push_back(std::move(cells));
    }
    return rows;
}

// The largest difference between the two tables' parameters, relative to the larger magnitude.
double largest_difference(const fs::path& cli_table, const fs::path& numpy_table) {
    const auto cli = csv_rows(cli_table);
    const auto numpy = csv_rows(numpy_table);
    if (cli.size() != numpy.size()) throw std::runtime_error("the tables differ in their number of rows");
    double largest = 0.0;
    for (std::size_t r = 0; r < cli.size(); ++r) {
        for (std::size_t k = 0; k < PARAMETER_COUNT; ++k) {
            const double a = std::stod(cli[r].at(CLI_HEAD_COLUMNS + k));
            const double b = std::stod(numpy[r].at(NUMPY_HEAD_COLUMNS + k));
            const double scale = std::max({std::abs(a), std::abs(b), 1e-300});
            largest = std::max(largest, std::abs(a - b) / scale);
        }
    }
    return largest;
}

void side_by_side() {
    Setup& s = setup();
    const fs::path cli_table = s.work / "cli.csv";
    const fs::path numpy_table = s.work / "numpy.csv";
    std::printf(
        "\nparameters of the newest 1..%zu cached events: orvala-viewer-cli (whole process, median of %d) "
        "against numpy (loading and computing, median of %d); wall and processor (user+sys) ms\n",
        s.events.size(), CLI_REPEATS, NUMPY_REPEATS);
    std::printf("%7s %9s %10s %10s %10s %10s %8s %8s %14s\n", "events", "stations", "cli wall", "cli cpu",
                "numpy wall", "numpy cpu", "wall x", "cpu x", "cli cpu/stn");
    std::size_t stations = 0;
    std::size_t samples = 0;
    std::vector<double> station_counts;
    std::vector<double> sample_counts;
    std::vector<double> cli_wall;
    std::vector<double> cli_processor;
    Times last_cli;
    Times last_numpy;
    for (std::size_t count = 1; count <= s.events.size(); ++count) {
        stations += s.stations[count - 1];
        samples += s.samples[count - 1];
        std::vector<Times> cli_runs;
        for (int i = 0; i < CLI_REPEATS; ++i) cli_runs.push_back(run_cli(count, cli_table));
        std::vector<Times> numpy_runs;
        for (int i = 0; i < NUMPY_REPEATS; ++i) numpy_runs.push_back(run_numpy(count, numpy_table));
        last_cli = medians(cli_runs);
        last_numpy = medians(numpy_runs);
        station_counts.push_back(static_cast<double>(stations));
        sample_counts.push_back(static_cast<double>(samples));
        cli_wall.push_back(last_cli.wall);
        cli_processor.push_back(last_cli.processor);
        std::printf("%7zu %9zu %10.1f %10.1f %10.1f %10.1f %7.1fx %7.1fx %14.2f\n", count, stations,
                    1e3 * last_cli.wall, 1e3 * last_cli.processor, 1e3 * last_numpy.wall,
                    1e3 * last_numpy.processor, last_numpy.wall / last_cli.wall,
                    last_numpy.processor / last_cli.processor,
                    1e3 * last_cli.processor / static_cast<double>(stations));
    }
    // Records differ in length (20-90 s): the line against the samples as well as against the stations.
    for (const auto& [name, times] : {std::pair{"wall", cli_wall}, std::pair{"processor", cli_processor}}) {
        const Line per_station = fit_line(station_counts, times);
        std::printf("cli %s time = %.1f ms + %.3f ms x stations; largest deviation from the line %.1f %%\n",
                    name, 1e3 * per_station.a, 1e3 * per_station.b, 100.0 * per_station.largest_deviation);
        const Line per_sample = fit_line(sample_counts, times);
        std::printf(
            "cli %s time = %.1f ms + %.3f ms x 1000 samples; largest deviation from the line %.1f %%\n", name,
            1e3 * per_sample.a, 1e6 * per_sample.b, 100.0 * per_sample.largest_deviation);
    }
    if (last_numpy.wall <= 0.0) {
        std::printf(
            "numpy comparison skipped: python3 with numpy did not answer (run "
            "bench/cli_parameters_bench.sh)\n");
        return;
    }
    std::printf("largest relative difference between the two tables: %.3g\n",
                largest_difference(cli_table, numpy_table));
    const double ratio = last_numpy.wall / last_cli.wall;
    std::printf("all events: %.1fx numpy by wall time, %.1fx by processor time (target at least %.0fx): %s\n",
                ratio, last_numpy.processor / last_cli.processor, TARGET_RATIO,
                ratio >= TARGET_RATIO ? "met" : "NOT met");
}

void BM_ParametersAllCached(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) state.SetIterationTime(run_cli(s.events.size(), s.work / "timed.csv").wall);
    std::size_t stations = 0;
    for (const std::size_t n : s.stations) stations += n;
    state.counters["stations"] = static_cast<double>(stations);
}
BENCHMARK(BM_ParametersAllCached)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(CLI_REPEATS);

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as soon as it is measured
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    side_by_side();
    benchmark::Shutdown();
    return 0;
}
