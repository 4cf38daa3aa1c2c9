// Rotated spectra and band-pass of a 25-station event recorded for 90 s at 200 Hz, 100 periods: RotD50,
// RotD100 and RotD00 of one station and of the whole event, the server time of a station's first
// dashboard answer with the rotated measures chosen (its analysis, its rotated spectra and the reference
// station's), and the band-pass of a station's three components. With --numpy_peer the same rotated
// spectra are computed by numpy in the same run (the oscillator responses stepped across the periods at
// once, then one matrix product per period that rotates the two responses through the 180 angles, as
// numpy users write it), and the ratios and the largest difference of the values are printed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "analysis/station_analysis.h"
#include "app/figures/dashboard_figures.h"
#include "ground_motion/band_pass.h"
#include "ground_motion/rotated_spectra.h"

namespace {

constexpr int STATIONS = 25;
constexpr double DT_S = 0.005;
// With DT_S this gives 90 / 0.005 = 18000 samples per component.
constexpr double DURATION_S = 90.0;
constexpr int PERIODS = 100;
// The numpy script has its own copy of this value (z = 0.05). Change both together, or the printed
// differences compare two different oscillators.
constexpr double DAMPING = 0.05;
constexpr const char* STAR = "data:image/png;base64,";

// Horizontal components that share part of their motion, so that the rotation matters.
std::shared_ptr<const data_service::Event> event_of_stations() {
    auto event = std::make_shared<data_service::Event>();
    event->name = "2024-05-20_18-10-00_UTC";
    // A fixed entry, not a peak measured from the records. ST12 is one of the names ST0 to ST24
    // given below, so lowering STATIONS to 12 or less would leave it naming no station.
    event->max_pga = {0.05, "ST12", "EW"};
    // The fixed seed repeats the same records from run to run. All samples come from this one
    // sequence, so adding or dropping a draw below changes every value after it.
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 1.0);
    const auto samples = static_cast<std::size_t>(DURATION_S / DT_S);
    std::vector<double> periods;
    // Evenly spaced in the logarithm from 0.01 s to 10 s: p = 0 gives 0.01, p = 33 gives 0.01 *
    // 1000^(1/3) = 0.1, and p = 99 gives 10. Dividing by PERIODS - 1 makes the last point land on
    // the end.
    for (int p = 0; p < PERIODS; ++p) periods.push_back(0.01 * std::pow(1000.0, p / double(PERIODS - 1)));
    for (int s = 0; s < STATIONS; ++s) {
        data_service::Station station;
        station.name = "ST" + std::to_string(s);
        station.dt_s = DT_S;
        event->stations.push_back(station);
        std::vector<double> times(samples);
        data_service::ComponentRows record;
        for (std::size_t k = 0; k < samples; ++k) {
            const double t = static_cast<double>(k) * DT_S;
            times[k] = t;
            // Quiet for 5 s at 0.05 * 0.01 = 0.0005, then a jump to 0.05 that decays with a time
            // constant of 15 s, to about 0.018 at t = 20 s.
            const double envelope = 0.05 * (t < 5 ? 0.01 : std::exp(-(t - 5) / 15.0));
            // Drawn once per sample and used in both horizontal components, which gives them a
            // correlation of about 0.6 / sqrt(1.25 * 1.36) = 0.46. The third component takes no
            // part of it.
            const double shared = noise(random);
            record[0].push_back(envelope * (shared + 0.5 * noise(random)));
            record[1].push_back(envelope * (0.6 * shared + noise(random)));
            record[2].push_back(0.5 * envelope * noise(random));
        }
        // times, records, periods and spectra run parallel to stations: index s means the same
        // station in each, so every pass must push exactly one entry to all of them.
        event->times.push_back(std::move(times));
        event->records.push_back(std::move(record));
        event->periods.push_back(periods);
        // The periods fill in as spectrum values: three curves of the right length with no
        // physical meaning. The rotated spectra timed here are computed from the records and do
        // not read them.
        event->spectra.push_back({periods, periods, periods});
    }
    return event;
}

// Built on the first call and kept until the process ends, so the benchmarks and the numpy
// comparison work on the same samples.
const std::shared_ptr<const data_service::Event>& shared_event() {
    static const auto event = event_of_stations();
    return event;
}

// The benchmarks and the numpy comparison both go through this call, so their figures describe the
// same work. The index is not checked: s must be below STATIONS.
ground_motion::RotatedSpectra station_rotd(std::size_t s) {
    const auto& event = *shared_event();
    return ground_motion::rotated_spectra(event.records[s][0], event.records[s][1], DT_S, event.periods[s],
                                          DAMPING);
}

void BM_RotatedSpectraOfAStation(benchmark::State& state) {
    // The temporary result lives until the end of the full expression, so the pointer is still
    // valid when DoNotOptimize takes it. Handing it over keeps the compiler from dropping the
    // computation.
    for (auto _ : state) benchmark::DoNotOptimize(station_rotd(0).rotd50_g.data());
}
BENCHMARK(BM_RotatedSpectraOfAStation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RotatedSpectraOfTheEvent(benchmark::State& state) {
    for (auto _ : state) {
        for (std::size_t s = 0; s < STATIONS; ++s) benchmark::DoNotOptimize(station_rotd(s).rotd50_g.data());
    }
}
BENCHMARK(BM_RotatedSpectraOfTheEvent)->Unit(benchmark::kMillisecond)->UseRealTime();

// The dashboard's answer when RotD50 and RotD100 are chosen for a station seen for the first time: its
// analysis and rotated spectra, and the reference station's for the chart's reference scale.
void BM_FirstRotatedDashboard(benchmark::State& state) {
    const auto& event = shared_event();
    analysis::ChartChoices choices;
    choices.measure = analysis::HorizontalMeasure::RotD50AndRotD100;
    for (auto _ : state) {
        state.PauseTiming();
        // Done in every iteration and outside the timing: with analyses left from the previous
        // pass, only the first iteration would be a first answer.
        analysis::reset_station_analyses();
        state.ResumeTiming();
        benchmark::DoNotOptimize(app::dashboard_outputs(event, 3, STAR, choices).data());
    }
}
BENCHMARK(BM_FirstRotatedDashboard)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BandPassOfAStation(benchmark::State& state) {
    // Fetched before the loop, so generating the event does not count as filter time.
    const auto& event = *shared_event();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ground_motion::band_pass(event.records[0], DT_S, ground_motion::BandPass{}).data());
    }
}
// Process CPU time is reported beside the wall clock, so that work done on other threads is
// counted too.
BENCHMARK(BM_BandPassOfAStation)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// A user trying corner after corner: every call has a filter the one before did not have.
void BM_BandPassOfAStationNewCorners(benchmark::State& state) {
    const auto& event = *shared_event();
    double low_hz = 0.1;
    for (auto _ : state) {
        // Alternates 0.2, 0.1, 0.2 and so on, starting with 0.2. The exact comparison is sound
        // because the variable only ever holds one of these two literals.
        low_hz = low_hz == 0.1 ? 0.2 : 0.1;
        const ground_motion::BandPass filter{low_hz, 25.0, 4};
        benchmark::DoNotOptimize(ground_motion::band_pass(event.records[0], DT_S, filter).data());
    }
}
BENCHMARK(BM_BandPassOfAStationNewCorners)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The numpy peer. Arguments: the horizontal records (stations × 2 × samples doubles), dt, the periods,
// the number of stations to compute and of repetitions. Prints the median total time, the median time
// of the rotation alone (ms), then RotD50 and RotD100 of the first station.
constexpr const char* NUMPY_PEER = R"(
import sys, time, numpy as np
dt = float(sys.argv[2]); T = np.fromfile(sys.argv[3], dtype=np.float64)
stations = int(sys.argv[4]); repeats = int(sys.argv[5])
rec = np.fromfile(sys.argv[1], dtype=np.float64).reshape(-1, 2, int(sys.argv[6]))[:stations]
z = 0.05; w = 2 * np.pi / T; root = np.sqrt(1 - z * z); wd = w * root; e = np.exp(-z * w * dt)
s = np.sin(wd * dt); c = np.cos(wd * dt); ratio = z / root; k = w * w; z2 = 2 * z / (w * dt); wdt = wd * dt
a11 = e * (ratio * s + c); a12 = e * s / wd; a21 = -w / root * e * s; a22 = e * (c - ratio * s)
b11 = (z2 + e * (((1 - 2 * z * z) / wdt - ratio) * s - (1 + z2) * c)) / k
b12 = (1 - z2 + e * ((2 * z * z - 1) / wdt * s + z2 * c)) / k
b21 = (-1 / dt + e * ((w / root + z / (dt * root)) * s + c / dt)) / k
b22 = (1 - e * (ratio * s + c)) / (k * dt)
theta = np.radians(np.arange(180)); R = np.vstack((np.cos(theta), np.sin(theta)))
def displacements(r):
    p = -r; u = np.zeros_like(T); v = np.zeros_like(T); out = np.zeros((r.size, T.size))
    for i in range(r.size - 1):
        u, v = a11 * u + a12 * v + b11 * p[i] + b12 * p[i + 1], a21 * u + a22 * v + b21 * p[i] + b22 * p[i + 1]
        out[i + 1] = u
    return out
def rotd(ue, un):
    d50 = np.empty(T.size); d100 = np.empty(T.size)
    for j in range(T.size):
        peaks = np.sort(np.abs(np.column_stack((ue[:, j], un[:, j])) @ R).max(axis=0))
        d50[j] = 0.5 * (peaks[89] + peaks[90]) * k[j]; d100[j] = peaks[-1] * k[j]
    return d50, d100
totals = []; rotations = []; first = None
for _ in range(repeats):
    start = time.perf_counter(); rotation = 0.0
    for pair in rec:
        ue = displacements(pair[0]); un = displacements(pair[1])
        middle = time.perf_counter(); result = rotd(ue, un); rotation += time.perf_counter() - middle
        if first is None: first = result
    totals.append(time.perf_counter() - start); rotations.append(rotation)
print(sorted(totals)[len(totals) // 2] * 1000.0, sorted(rotations)[len(rotations) // 2] * 1000.0)
print(' '.join(repr(float(x)) for x in first[0]))
print(' '.join(repr(float(x)) for x in first[1]))
)";

// Sorts its own copy, so the caller's order stays. Nine values give index 4 and three give index
// 1; an even count gives the upper of the two middle values, and an empty list gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

template <typename Work>
double wall_ms(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// What the script prints. The rotation time is a part of the total, but each is a median of its
// own, so with several repeats they may come from different passes. The two spectra belong to the
// first station even when the whole event was computed.
struct PeerRun {
    double total_ms = 0.0;
    double rotation_ms = 0.0;
    std::vector<double> rotd50;
    std::vector<double> rotd100;
};

// Runs the script and parses its output; the result is empty when the shell, Python or numpy
// fails. The argument order is the script's sys.argv: records, dt, periods, stations, repeats,
// samples per component. to_string writes six decimals, which is exact enough for 0.005 but would
// round a finer step.
std::optional<PeerRun> run_peer(const std::filesystem::path& folder, int stations, int repeats) {
    const std::string command = "/usr/bin/python3 " + (folder / "peer.py").string() + " " +
                                (folder / "records.f64").string() + " " + std::to_string(DT_S) + " " +
                                (folder / "periods.f64").string() + " " + std::to_string(stations) + " " +
                                std::to_string(repeats) + " " +
                                std::to_string(shared_event()->records[0][0].size()) + " 2>/dev/null";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // The output must be read to its end before pclose, which waits for the script. The buffer
        // is not null-terminated, hence the explicit length.
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, got);
        // A missing numpy shows up here as a non-zero exit status, since the script's error text
        // is discarded.
        if (::pclose(pipe) != 0) return std::nullopt;
    }
    std::istringstream in(output);
    PeerRun run;
    // Also catches a pipe that could not be opened: the output is then empty and the first number
    // cannot be read.
    if (!(in >> run.total_ms >> run.rotation_ms)) return std::nullopt;
    run.rotd50.resize(PERIODS);
    run.rotd100.resize(PERIODS);
    // The script writes repr of each double, which reads back to the same value, so the text form
    // adds nothing to the differences printed later.
    for (double& v : run.rotd50) in >> v;
    for (double& v : run.rotd100) in >> v;
    return run;
}

// Relative to our values: 0.200 against 0.201 gives 0.005. The values in ours must not be zero,
// and at() throws if theirs is the shorter list.
double largest_relative_difference(const std::vector<double>& ours, const std::vector<double>& theirs) {
    double largest = 0.0;
    for (std::size_t j = 0; j < ours.size(); ++j)
        largest = std::max(largest, std::abs(theirs.at(j) - ours[j]) / std::abs(ours[j]));
    return largest;
}

void run_numpy_peer() {
    const auto& event = *shared_event();
    // The process id keeps two runs at the same time from overwriting each other's files.
    const auto folder = std::filesystem::temp_directory_path() / ("rotd_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        // The enclosing block matters: its end closes the three streams, so the files are complete
        // on disk before the script reads them.
        std::ofstream samples(folder / "records.f64", std::ios::binary);
        for (const auto& record : event.records) {
            // Only the two horizontal components, station after station, as the script's reshape
            // to (-1, 2, samples) expects: 25 * 2 * 18000 doubles, 7.2 MB.
            for (std::size_t c = 0; c < 2; ++c)
                samples.write(reinterpret_cast<const char*>(record[c].data()),
                              static_cast<std::streamsize>(record[c].size() * sizeof(double)));
        }
        // One station's periods are enough, because every station was given the same list.
        std::ofstream periods(folder / "periods.f64", std::ios::binary);
        periods.write(reinterpret_cast<const char*>(event.periods[0].data()),
                      static_cast<std::streamsize>(event.periods[0].size() * sizeof(double)));
        std::ofstream script(folder / "peer.py");
        script << NUMPY_PEER;
    }
    std::vector<double> station_times;
    std::vector<double> event_times;
    ground_motion::RotatedSpectra ours;
    // The last of the nine results stays in ours for the comparison of values at the end.
    for (int k = 0; k < 9; ++k) station_times.push_back(wall_ms([&] { ours = station_rotd(0); }));
    for (int k = 0; k < 3; ++k) {
        event_times.push_back(wall_ms([&] {
            for (std::size_t s = 0; s < STATIONS; ++s)
                benchmark::DoNotOptimize(station_rotd(s).rotd50_g.data());
        }));
    }
    const std::optional<PeerRun> station_peer = run_peer(folder, 1, 3);
    // Skipped when the station run failed, as the same script would fail again.
    const std::optional<PeerRun> event_peer = station_peer ? run_peer(folder, STATIONS, 1) : std::nullopt;
    // Both script runs have ended by now, and removing the folder before the check clears it on
    // the failure path too.
    std::filesystem::remove_all(folder);
    if (!station_peer || !event_peer) {
        std::printf("numpy peer: not run (Debian's python3-numpy is needed)\n");
        return;
    }
    const double station = median(station_times);
    const double whole = median(event_times);
    // The repeat counts in these texts are written by hand; change them with the loops and the
    // run_peer calls above. Both ratios divide by the viewer's whole time: 10 ms against numpy's
    // 500 ms, 200 of them rotation, prints 50.0 and 20.0.
    std::printf(
        "RotD50/RotD100/RotD00 of a station, 2 x %zu samples x %d periods: viewer %.1f ms (median of 9), "
        "numpy "
        "%.0f ms (median of 3; of which the rotation %.0f ms), numpy/viewer %.1f (rotation alone %.1f)\n",
        event.records[0][0].size(), PERIODS, station, station_peer->total_ms, station_peer->rotation_ms,
        station_peer->total_ms / station, station_peer->rotation_ms / station);
    std::printf(
        "the same for the %d-station event: viewer %.0f ms (median of 3), numpy %.0f ms (one run; of which "
        "the rotation %.0f ms), numpy/viewer %.1f (rotation alone %.1f)\n",
        STATIONS, whole, event_peer->total_ms, event_peer->rotation_ms, event_peer->total_ms / whole,
        event_peer->rotation_ms / whole);
    // Covers the first station only, and not RotD00, which the script does not return.
    std::printf("largest relative difference from numpy: RotD50 %.3g, RotD100 %.3g\n",
                largest_relative_difference(ours.rotd50_g, station_peer->rotd50),
                largest_relative_difference(ours.rotd100_g, station_peer->rotd100));
}

}  // namespace

int main(int argc, char** argv) {
    bool numpy_peer = false;
    std::vector<char*> arguments;
    for (int k = 0; k < argc; ++k) {
        // Taken out of the list, so that the benchmark library is given only the remaining
        // arguments, the program name still first.
        if (std::string(argv[k]) == "--numpy_peer")
            numpy_peer = true;
        else
            arguments.push_back(argv[k]);
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after the benchmarks have finished, so the script neither competes with them for the
    // processor nor mixes its lines into their table.
    if (numpy_peer) run_numpy_peer();
    return 0;
}
