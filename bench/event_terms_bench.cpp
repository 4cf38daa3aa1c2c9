// The event and station terms of 2,000 residuals (120 events recorded unevenly by 22 stations, drawn with the
// published PGA sizes τ = 0.1892, φS2S = 0.2624, φ0 = 0.2215), fitted by maximum likelihood, against
// statsmodels' MixedLM fitting the same residuals in the same run. Targets: at least 20 times as fast, and
// c, τ, φS2S, φ0 and every term within 1e-4 of statsmodels'.
// Run through bench/event_terms_bench.sh, which installs statsmodels (python3-statsmodels) first.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ground_motion/event_station_terms.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t EVENTS = 120;
constexpr std::size_t STATIONS = 22;
constexpr std::size_t RECORDS = 2000;
constexpr double TAU = 0.1892;
constexpr double PHI_S2S = 0.2624;
constexpr double PHI_0 = 0.2215;
constexpr double MEAN_OFFSET = 0.05;
// The least and the most recorded station: the share of the events each one records.
constexpr double LEAST_RECORDING_WEIGHT = 0.45;
constexpr double MOST_RECORDING_WEIGHT = 1.0;
constexpr int STATSMODELS_REPEATS = 3;  // each of its fits takes seconds
// Shortest timed batch of our fits, so that one fit is not timed below the clock's grain.
constexpr double BATCH_SECONDS = 0.2;
constexpr double TARGET_RATIO = 20.0;
constexpr double TARGET_DIFFERENCE = 1e-4;
// Debian's interpreter, which python3-statsmodels installs into (a python3 earlier on PATH may lack it).
constexpr const char* PYTHON = "/usr/bin/python3";

// Pairs of event and station drawn without replacement, station s with weight w_s (Efraimidis & Spirakis:
// the RECORDS largest keys u^(1/w)), so that stations record unequal shares of the events and events are
// recorded by unequal numbers of stations.
std::vector<ground_motion::ResidualRecord> synthetic_records() {
    std::mt19937_64 random(35);
    std::normal_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> event_terms, station_terms;
    for (std::size_t e = 0; e < EVENTS; ++e) event_terms.push_back(TAU * unit(random));
    for (std::size_t s = 0; s < STATIONS; ++s) station_terms.push_back(PHI_S2S * unit(random));
    struct Pair {
        double key;
        std::size_t event, station;
    };
    std::vector<Pair> pairs;
    for (std::size_t e = 0; e < EVENTS; ++e) {
        for (std::size_t s = 0; s < STATIONS; ++s) {
            const double weight = LEAST_RECORDING_WEIGHT + (MOST_RECORDING_WEIGHT - LEAST_RECORDING_WEIGHT) *
                                                               static_cast<double>(s) / (STATIONS - 1);
            pairs.push_back({std::pow(uniform(random), 1.0 / weight), e, s});
        }
    }
    std::partial_sort(pairs.begin(), pairs.begin() + RECORDS, pairs.end(),
                      [](const Pair& a, const Pair& b) { return a.key > b.key; });
    pairs.resize(RECORDS);
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return a.event != b.event ? a.event < b.event : a.station < b.station;
    });
    std::vector<ground_motion::ResidualRecord> records;
    for (const Pair& p : pairs) {
        records.push_back(
            {p.event, p.station,
             MEAN_OFFSET + event_terms[p.event] + station_terms[p.station] + PHI_0 * unit(random)});
    }
    return records;
}

const std::vector<ground_motion::ResidualRecord>& records() {
    static const std::vector<ground_motion::ResidualRecord> shared = synthetic_records();
    return shared;
}

void BM_FitEventStationTerms(benchmark::State& state) {
    for (auto _ : state) {
        const ground_motion::EventStationFit fit =
            ground_motion::fit_event_station_terms(records(), EVENTS, STATIONS);
        benchmark::DoNotOptimize(fit.event_terms.data());
    }
}
BENCHMARK(BM_FitEventStationTerms)->Unit(benchmark::kMillisecond);

struct Timing {
    double wall_seconds = 0.0;
    double cpu_seconds = 0.0;
};

double processor_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median time of one fit over STATSMODELS_REPEATS batches.
Timing time_ours() {
    using clock = std::chrono::steady_clock;
    const auto fit = [] {
        benchmark::DoNotOptimize(ground_motion::fit_event_station_terms(records(), EVENTS, STATIONS).tau);
    };
    const auto first = clock::now();
    fit();
    const double once = std::chrono::duration<double>(clock::now() - first).count();
    const int batch = std::max(1, static_cast<int>(BATCH_SECONDS / std::max(once, 1e-9)));
    std::vector<double> wall, cpu;
    for (int round = 0; round < STATSMODELS_REPEATS; ++round) {
        const auto start = clock::now();
        const double start_cpu = processor_seconds();
        for (int k = 0; k < batch; ++k) fit();
        wall.push_back(std::chrono::duration<double>(clock::now() - start).count() / batch);
        cpu.push_back((processor_seconds() - start_cpu) / batch);
    }
    return {median(wall), median(cpu)};
}

struct PeerFit {
    Timing timing;
    double c = 0.0, tau = 0.0, phi_s2s = 0.0, phi_0 = 0.0, log_likelihood = 0.0;
    std::vector<double> event_terms, station_terms;
};

// statsmodels on the same residuals, timed inside Python (no interpreter start-up); false when Python with
// statsmodels does not answer.
bool fit_with_statsmodels(PeerFit& peer) {
    const test_support::TempDir folder;
    const fs::path table = folder / "residuals.txt";
    std::string text;
    char line[96];
    for (const ground_motion::ResidualRecord& r : records()) {
        std::snprintf(line, sizeof line, "%zu %zu %.17g\n", r.event, r.station, r.residual);
        text += line;
    }
    test_support::write_text_file(table, text);
    const fs::path script = test_support::source_dir() / "bench" / "event_terms_statsmodels.py";
    const std::string command = std::string(PYTHON) + " '" + script.string() + "' " +
                                std::to_string(STATSMODELS_REPEATS) + " '" + table.string() + "' " +
                                std::to_string(EVENTS) + " " + std::to_string(STATIONS);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    bool complete = std::fscanf(pipe, "%lf %lf", &peer.timing.wall_seconds, &peer.timing.cpu_seconds) == 2 &&
                    std::fscanf(pipe, "%lf %lf %lf %lf %lf", &peer.c, &peer.tau, &peer.phi_s2s, &peer.phi_0,
                                &peer.log_likelihood) == 5;
    for (auto [terms, count] :
         {std::pair{&peer.event_terms, EVENTS}, std::pair{&peer.station_terms, STATIONS}}) {
        for (std::size_t i = 0; complete && i < count; ++i) {
            double value = 0.0;
            complete = std::fscanf(pipe, "%lf", &value) == 1;
            terms->push_back(value);
        }
    }
    return pclose(pipe) == 0 && complete;
}

double largest_difference(const std::vector<ground_motion::TermEstimate>& ours,
                          const std::vector<double>& theirs) {
    double largest = 0.0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        largest = std::max(largest, std::abs(ours[i].value - theirs[i]));
    return largest;
}

void compare_with_statsmodels() {
    PeerFit peer;
    if (!fit_with_statsmodels(peer)) {
        std::printf(
            "statsmodels comparison skipped: python3 with statsmodels did not answer (run "
            "bench/event_terms_bench.sh)\n");
        return;
    }
    const Timing ours = time_ours();
    const ground_motion::EventStationFit fit =
        ground_motion::fit_event_station_terms(records(), EVENTS, STATIONS);
    std::printf(
        "\nEvent and station terms of %zu residuals (%zu events, %zu stations), medians of %d fits:\n",
        RECORDS, EVENTS, STATIONS, STATSMODELS_REPEATS);
    std::printf("  viewer       %10.3f ms wall %10.3f ms cpu\n", ours.wall_seconds * 1e3,
                ours.cpu_seconds * 1e3);
    std::printf("  statsmodels  %10.3f ms wall %10.3f ms cpu\n", peer.timing.wall_seconds * 1e3,
                peer.timing.cpu_seconds * 1e3);
    std::printf("  ratio        %10.0fx wall %10.0fx cpu   (target: at least %.0fx)\n",
                peer.timing.wall_seconds / ours.wall_seconds, peer.timing.cpu_seconds / ours.cpu_seconds,
                TARGET_RATIO);
    std::printf("  %-14s %14s %14s %10s\n", "", "viewer", "statsmodels", "|difference|");
    const auto row = [](const char* what, double a, double b) {
        std::printf("  %-14s %14.8f %14.8f %10.2e\n", what, a, b, std::abs(a - b));
    };
    row("c", fit.c, peer.c);
    row("tau", fit.tau, peer.tau);
    row("phi_s2s", fit.phi_s2s, peer.phi_s2s);
    row("phi_0", fit.phi_0, peer.phi_0);
    row("log-likelihood", fit.log_likelihood, peer.log_likelihood);
    std::printf(
        "  largest |difference| of the event terms %.2e, of the station terms %.2e (target: all within %g)\n",
        largest_difference(fit.event_terms, peer.event_terms),
        largest_difference(fit.station_terms, peer.station_terms), TARGET_DIFFERENCE);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    records();  // drawn once, outside every measurement
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compare_with_statsmodels();
    return 0;
}
