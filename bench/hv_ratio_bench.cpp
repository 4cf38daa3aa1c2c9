// One record's H/V curve (three components, 90 s at 200 samples a second, 100 frequencies), against numpy
// computing the same curve with the same definitions in the same run (bench/hv_ratio_numpy.py: rfft and a
// vectorised Konno–Ohmachi window matrix), and a station's statistics across 120 events from their
// curves. Target: the curve at least 10 times as fast as numpy, the same values to 1e-9 relative.
// Run through bench/hv_ratio_bench.sh, which installs numpy (python3-numpy) first.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ground_motion/hv_ratio.h"
#include "ground_motion/hv_statistics.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr double DT_S = 0.005;
constexpr std::size_t SAMPLES = 18'000;  // 90 s at 200 samples a second
constexpr std::size_t STATION_EVENTS = 120;
constexpr int ROUNDS = 11;         // rounds of the side-by-side comparison
constexpr int NUMPY_REPEATS = 5;   // curves numpy computes in a round (its median is taken)
constexpr int VIEWER_REPEATS = 9;  // the same for the viewer
// Debian's interpreter, which python3-numpy installs into (a python3 earlier on PATH may lack it).
constexpr const char* PYTHON = "/usr/bin/python3";

struct Record {
    std::vector<double> ew, ns, ud;
};

// A local earthquake's shape: filtered noise under an onset–decay envelope, the horizontals sharing a
// ringing 2 Hz part that the vertical lacks, so that the curve has a peak.
Record synthetic_record(unsigned seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise(0.0, 0.02);
    Record record;
    double ringing = 0.0, ringing_rate = 0.0;
    const double omega = 2.0 * 3.141592653589793 * 2.0;
    for (std::size_t k = 0; k < SAMPLES; ++k) {
        const double t = static_cast<double>(k) * DT_S;
        const double envelope = (t / 12.0) * std::exp(1.0 - t / 12.0);
        const double shaking = envelope * noise(random);
        // A lightly damped 2 Hz oscillator driven by the shaking, stepped semi-implicitly.
        ringing_rate += DT_S * (shaking * 400.0 - 2.0 * 0.1 * omega * ringing_rate - omega * omega * ringing);
        ringing += DT_S * ringing_rate;
        record.ew.push_back(envelope * noise(random) + 0.02 * ringing);
        record.ns.push_back(envelope * noise(random) + 0.015 * ringing);
        record.ud.push_back(0.6 * shaking);
    }
    return record;
}

const Record& shared_record() {
    static const Record record = synthetic_record(20);
    return record;
}

ground_motion::HvCurve record_curve(const Record& record) {
    return ground_motion::hv_curve(ground_motion::smoothed_components(record.ew, record.ns, record.ud, DT_S));
}

void BM_HvCurveOfARecord(benchmark::State& state) {
    const Record& record = shared_record();
    for (auto _ : state) benchmark::DoNotOptimize(record_curve(record).ratios.data());
}
BENCHMARK(BM_HvCurveOfARecord)->Unit(benchmark::kMillisecond)->UseRealTime();

// The station statistics alone, from the curves of 120 events (what a station's card adds to the curves
// the parameter index keeps).
void BM_StationStatistics120Events(benchmark::State& state) {
    std::vector<ground_motion::HvCurve> curves;
    const ground_motion::HvCurve base = record_curve(shared_record());
    std::mt19937_64 random(5);
    std::lognormal_distribution<double> scatter(0.0, 0.2);
    for (std::size_t e = 0; e < STATION_EVENTS; ++e) {
        ground_motion::HvCurve curve = base;
        for (double& ratio : curve.ratios) ratio *= scatter(random);
        curves.push_back(std::move(curve));
    }
    for (auto _ : state) benchmark::DoNotOptimize(ground_motion::station_hv(curves).estimate->peak_hv);
}
BENCHMARK(BM_StationStatistics120Events)->Unit(benchmark::kMillisecond)->UseRealTime();

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double processor_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Timing {
    double wall_seconds = 0.0;
    double cpu_seconds = 0.0;
};

Timing time_viewer(ground_motion::HvCurve& curve) {
    std::vector<double> wall, cpu;
    for (int k = 0; k < VIEWER_REPEATS; ++k) {
        const auto start = std::chrono::steady_clock::now();
        const double start_cpu = processor_seconds();
        curve = record_curve(shared_record());
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back(processor_seconds() - start_cpu);
    }
    return {median(wall), median(cpu)};
}

struct NumpyRun {
    Timing timing;
    std::vector<double> frequencies_hz;
    std::vector<double> ratios;
};

std::vector<double> read_line_of_numbers(FILE* pipe) {
    std::vector<double> values;
    std::string line;
    for (int c; (c = std::fgetc(pipe)) != EOF && c != '\n';) line += static_cast<char>(c);
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t used = 0;
        values.push_back(std::stod(line.substr(at), &used));
        at += used;
        while (at < line.size() && line[at] == ' ') ++at;
    }
    return values;
}

// numpy's curve of the record written at `input`, timed inside Python (no interpreter start-up); false
// when Python with numpy does not answer.
bool run_numpy(const fs::path& input, NumpyRun& run) {
    const fs::path script = test_support::source_dir() / "bench" / "hv_ratio_numpy.py";
    const std::string command = std::string(PYTHON) + " '" + script.string() + "' '" + input.string() + "' " +
                                std::to_string(DT_S) + " " + std::to_string(NUMPY_REPEATS);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    const bool timed = std::fscanf(pipe, "%lf %lf\n", &run.timing.wall_seconds, &run.timing.cpu_seconds) == 2;
    if (timed) {
        run.frequencies_hz = read_line_of_numbers(pipe);
        run.ratios = read_line_of_numbers(pipe);
    }
    return pclose(pipe) == 0 && timed;
}

double largest_relative_difference(const std::vector<double>& ours, const std::vector<double>& theirs) {
    double largest = 0.0;
    for (std::size_t j = 0; j < ours.size(); ++j)
        largest = std::max(largest, std::abs(theirs[j] - ours[j]) / std::abs(ours[j]));
    return largest;
}

// The two sides take turns, a round at a time, so that both see the same load on a shared machine; each
// ratio is a round's, and the medians are printed. Processor time is printed beside wall-clock time: on
// a busy machine it is the steadier ratio.
void compare_with_numpy() {
    test_support::TempDir folder;
    const fs::path input = folder / "record.f64";
    {
        std::ofstream out(input, std::ios::binary);
        for (const auto* component : {&shared_record().ew, &shared_record().ns, &shared_record().ud})
            out.write(reinterpret_cast<const char*>(component->data()),
                      static_cast<std::streamsize>(component->size() * sizeof(double)));
    }
    std::vector<double> viewer_wall, viewer_cpu, numpy_wall, numpy_cpu, wall_ratio, cpu_ratio;
    double frequency_difference = 0.0, ratio_difference = 0.0;
    for (int round = 0; round < ROUNDS; ++round) {
        NumpyRun numpy;
        if (!run_numpy(input, numpy)) {
            std::printf(
                "numpy comparison skipped: python3 with numpy did not answer (run "
                "bench/hv_ratio_bench.sh)\n");
            return;
        }
        ground_motion::HvCurve curve;
        const Timing viewer = time_viewer(curve);
        if (numpy.ratios.size() != curve.ratios.size() ||
            numpy.frequencies_hz.size() != curve.frequencies_hz.size()) {
            std::printf("numpy's curve has %zu values, the viewer's %zu\n", numpy.ratios.size(),
                        curve.ratios.size());
            return;
        }
        frequency_difference = std::max(
            frequency_difference, largest_relative_difference(curve.frequencies_hz, numpy.frequencies_hz));
        ratio_difference =
            std::max(ratio_difference, largest_relative_difference(curve.ratios, numpy.ratios));
        viewer_wall.push_back(viewer.wall_seconds);
        viewer_cpu.push_back(viewer.cpu_seconds);
        numpy_wall.push_back(numpy.timing.wall_seconds);
        numpy_cpu.push_back(numpy.timing.cpu_seconds);
        wall_ratio.push_back(numpy.timing.wall_seconds / viewer.wall_seconds);
        cpu_ratio.push_back(numpy.timing.cpu_seconds / viewer.cpu_seconds);
    }
    std::printf(
        "\nH/V curve of one record (3 x %zu samples at %g s, 100 frequencies), medians of %d rounds:\n",
        SAMPLES, DT_S, ROUNDS);
    std::printf(
        "  viewer %.2f ms (cpu %.2f ms), numpy %.2f ms (cpu %.2f ms), numpy/viewer %.1fx (cpu %.1fx)\n",
        1e3 * median(viewer_wall), 1e3 * median(viewer_cpu), 1e3 * median(numpy_wall),
        1e3 * median(numpy_cpu), median(wall_ratio), median(cpu_ratio));
    std::printf("  largest relative difference from numpy: H/V %.3g, frequencies %.3g\n", ratio_difference,
                frequency_difference);
    std::printf("  target: at least 10x numpy, differences at most 1e-9\n");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compare_with_numpy();
    return 0;
}
