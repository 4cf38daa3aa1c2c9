// The engineering views of a 25-station event recorded for 90 s at 200 Hz: a station's first analysis
// (velocity, displacement, Fourier spectra, parameters), four computed damping curves at 100 periods,
// one damping curve by the former period-by-period loop and by the solver, the whole event at once, the
// server time of a station's first and later display of the table and the Fourier chart, and of the
// dashboard with a computed damping chosen. After the runs, it checks that the solver's curves equal the
// former loop's and times the two side by side (wall and processor time). With --numpy_peer, the same
// parameters and Fourier spectra, and one damping curve, are computed by numpy on the same records in the
// same run, and the ratios are printed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "analysis/station_analysis.h"
#include "app/figures/dashboard_figures.h"
#include "app/figures/engineering_figures.h"
#include "ground_motion/response_spectrum.h"
#include "web/binding_protocol.h"

namespace {

constexpr int STATIONS = 25;
constexpr double DT_S = 0.005;
constexpr double DURATION_S = 90.0;
constexpr int PERIODS = 100;

std::shared_ptr<const data_service::Event> long_event() {
    auto event = std::make_shared<data_service::Event>();
    event->name = "2024-05-20_18-10-00_UTC";
    // The reference scale of the spectra chart refers to another station than the one displayed.
    event->max_pga = {0.05, "ST12", "EW"};
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    const auto samples = static_cast<std::size_t>(DURATION_S / DT_S);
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
            const double envelope = t < 5 ? 0.01 : std::exp(-(t - 5) / 15.0);
            for (auto& row : record) row.push_back(0.05 * envelope * noise(random));
        }
        event->times.push_back(std::move(times));
        event->records.push_back(std::move(record));
        std::vector<double> periods;
        data_service::ComponentRows spectra;
        for (int p = 0; p < PERIODS; ++p) {
            const double period = 0.01 * std::pow(1000.0, p / double(PERIODS - 1));
            periods.push_back(period);
            for (auto& row : spectra) row.push_back(0.1 / (1 + period));
        }
        event->periods.push_back(std::move(periods));
        event->spectra.push_back(std::move(spectra));
    }
    return event;
}

const std::shared_ptr<const data_service::Event>& shared_event() {
    static const auto event = long_event();
    return event;
}

void BM_StationFirstAnalysis(benchmark::State& state) {
    const auto& event = shared_event();
    for (auto _ : state) {
        analysis::reset_station_analyses();
        benchmark::DoNotOptimize(analysis::station_analysis(event, 0).get());
    }
}
BENCHMARK(BM_StationFirstAnalysis)->Unit(benchmark::kMillisecond);

void BM_FourDampingCurves(benchmark::State& state) {
    const auto& event = shared_event();
    for (auto _ : state) {
        const analysis::StationAnalysis analysis(*event, 0);
        for (const int percent : analysis::COMPUTED_DAMPING_PERCENT)
            benchmark::DoNotOptimize(analysis.damped_spectra(*event, percent).get());
    }
}
BENCHMARK(BM_FourDampingCurves)->Unit(benchmark::kMillisecond);

// The response spectrum as the solver computed it before oscillators were stepped side by side: one
// period after another, each step waiting on the previous one. Kept here to measure against and to
// check that the results are unchanged.
std::vector<double> period_by_period_spectrum(const std::vector<double>& ground_acceleration, double dt,
                                              const std::vector<double>& periods_s, double damping) {
    double ground_peak = 0.0;
    for (const double a : ground_acceleration) ground_peak = std::max(ground_peak, std::abs(a));
    std::vector<double> spectrum(periods_s.size(), 0.0);
    const std::size_t n = ground_acceleration.size();
    for (std::size_t j = 0; j < periods_s.size(); ++j) {
        if (!(periods_s[j] > 0.0)) {
            spectrum[j] = ground_peak;
            continue;
        }
        const double omega = 2.0 * std::numbers::pi / periods_s[j];
        const double root = std::sqrt(1.0 - damping * damping);
        const double omega_d = omega * root;
        const double decay = std::exp(-damping * omega * dt);
        const double s = std::sin(omega_d * dt);
        const double c = std::cos(omega_d * dt);
        const double ratio = damping / root;
        const double k = omega * omega;
        const double z2 = 2.0 * damping / (omega * dt);
        const double wd_dt = omega_d * dt;
        const double a11 = decay * (ratio * s + c);
        const double a12 = decay * s / omega_d;
        const double a21 = -omega / root * decay * s;
        const double a22 = decay * (c - ratio * s);
        const double b11 =
            (z2 + decay * (((1.0 - 2.0 * damping * damping) / wd_dt - ratio) * s - (1.0 + z2) * c)) / k;
        const double b12 = (1.0 - z2 + decay * ((2.0 * damping * damping - 1.0) / wd_dt * s + z2 * c)) / k;
        const double b21 = (-1.0 / dt + decay * ((omega / root + damping / (dt * root)) * s + c / dt)) / k;
        const double b22 = (1.0 - decay * (ratio * s + c)) / (k * dt);
        double u = 0.0;
        double v = 0.0;
        double peak = 0.0;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const double p0 = -ground_acceleration[i];
            const double p1 = -ground_acceleration[i + 1];
            const double u1 = a11 * u + a12 * v + b11 * p0 + b12 * p1;
            const double v1 = a21 * u + a22 * v + b21 * p0 + b22 * p1;
            u = u1;
            v = v1;
            peak = std::max(peak, std::abs(u));
        }
        spectrum[j] = k * peak;  // pseudo-spectral acceleration
    }
    return spectrum;
}

// One damping curve (5 %) of station 0, three components at its 100 periods: the former loop (0) and
// the solver (1).
void BM_DampingCurve(benchmark::State& state) {
    const auto& event = shared_event();
    const double dt = event->stations[0].dt_s;
    const auto& periods = event->periods[0];
    for (auto _ : state) {
        for (const auto& record : event->records[0]) {
            auto spectrum = state.range(0) == 0 ? period_by_period_spectrum(record, dt, periods, 0.05)
                                                : ground_motion::response_spectrum(record, dt, periods, 0.05);
            benchmark::DoNotOptimize(spectrum.data());
        }
    }
    state.SetLabel(state.range(0) == 0 ? "period by period" : "solver");
}
BENCHMARK(BM_DampingCurve)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_KonnoOhmachiSmoothing(benchmark::State& state) {
    const auto& event = shared_event();
    const analysis::StationAnalysis analysis(*event, 0);
    for (auto _ : state) {
        const analysis::StationAnalysis fresh(*event, 0);
        benchmark::DoNotOptimize(fresh.smoothed_fourier().get());
    }
}
BENCHMARK(BM_KonnoOhmachiSmoothing)->Unit(benchmark::kMillisecond);

// Everything for every station: parameters, Fourier spectra (raw and smoothed), four damping curves.
void BM_WholeEvent(benchmark::State& state) {
    const auto& event = shared_event();
    for (auto _ : state) {
        analysis::reset_station_analyses();
        for (std::size_t s = 0; s < event->stations.size(); ++s) {
            const auto analysis = analysis::station_analysis(event, s);
            benchmark::DoNotOptimize(analysis->smoothed_fourier().get());
            for (const int percent : analysis::COMPUTED_DAMPING_PERCENT)
                benchmark::DoNotOptimize(analysis->damped_spectra(*event, percent).get());
        }
    }
}
BENCHMARK(BM_WholeEvent)->Unit(benchmark::kMillisecond)->Iterations(3);

// The two engineering bindings' work on a station change: table texts and the Fourier chart, with the
// answer serialised. First display: the analysis is computed; later displays find it kept.
void display(const std::shared_ptr<const data_service::Event>& event, std::size_t station) {
    const auto analysis = analysis::station_analysis(event, station);
    std::vector<web::Update> updates;
    for (auto& text : app::parameter_cell_texts(analysis.get())) updates.emplace_back(std::move(text));
    updates.emplace_back(app::fourier_figure(*event, station, *analysis, analysis::Smoothing::None));
    const std::string answer = web::binding_answer_json(updates);
    benchmark::DoNotOptimize(answer.data());
}

void BM_FirstDisplay(benchmark::State& state) {
    for (auto _ : state) {
        analysis::reset_station_analyses();
        display(shared_event(), 0);
    }
}
BENCHMARK(BM_FirstDisplay)->Unit(benchmark::kMillisecond);

void BM_LaterDisplay(benchmark::State& state) {
    analysis::reset_station_analyses();
    display(shared_event(), 0);
    for (auto _ : state) display(shared_event(), 0);
}
BENCHMARK(BM_LaterDisplay)->Unit(benchmark::kMillisecond);

// The dashboard's answer when a computed damping (5 %) is chosen: the station's analysis, its damping
// curve and the reference station's, the eight figures, serialised. First display: the station's
// analysis and curve are computed (and the reference station's, when the first station is shown);
// later displays find everything kept. Today's station change, with the file's spectra, for comparison.
constexpr analysis::ChartChoices WITH_DAMPING{analysis::Quantity::Acceleration, 5, analysis::Smoothing::None};

void dashboard_answer(std::size_t station, const analysis::ChartChoices& choices) {
    std::vector<web::Update> updates;
    for (auto& output : app::dashboard_outputs(shared_event(), static_cast<long long>(station), "", choices))
        updates.emplace_back(std::move(output));
    const std::string answer = web::binding_answer_json(updates);
    benchmark::DoNotOptimize(answer.data());
}

void BM_StationChangeFileSpectra(benchmark::State& state) {
    for (auto _ : state) dashboard_answer(0, analysis::ChartChoices{});
}
BENCHMARK(BM_StationChangeFileSpectra)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Argument 0: nothing kept; 1: the reference station (ST12) was displayed before, as for every station
// after the first.
void BM_FirstDisplayWithDamping(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        analysis::reset_station_analyses();
        if (state.range(0) == 1) dashboard_answer(12, WITH_DAMPING);
        state.ResumeTiming();
        dashboard_answer(0, WITH_DAMPING);
    }
    state.SetLabel(state.range(0) == 0 ? "nothing kept" : "reference station kept");
}
BENCHMARK(BM_FirstDisplayWithDamping)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_LaterDisplayWithDamping(benchmark::State& state) {
    analysis::reset_station_analyses();
    dashboard_answer(0, WITH_DAMPING);
    for (auto _ : state) dashboard_answer(0, WITH_DAMPING);
}
BENCHMARK(BM_LaterDisplayWithDamping)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The solver's curves against the former loop's on every component of the event at the four dampings.
void check_unchanged_results() {
    const auto& event = shared_event();
    double largest = 0.0;
    std::size_t differing = 0;
    for (std::size_t s = 0; s < event->stations.size(); s += 6) {
        for (const auto& record : event->records[s]) {
            for (const int percent : analysis::COMPUTED_DAMPING_PERCENT) {
                const double dt = event->stations[s].dt_s;
                const auto before = period_by_period_spectrum(record, dt, event->periods[s], percent / 100.0);
                const auto after =
                    ground_motion::response_spectrum(record, dt, event->periods[s], percent / 100.0);
                for (std::size_t j = 0; j < before.size(); ++j) {
                    if (before[j] != after[j]) ++differing;
                    largest = std::max(largest, std::abs(before[j] - after[j]) / std::abs(before[j]));
                }
            }
        }
    }
    std::printf(
        "damping curves against the former loop (5 stations x 3 components x 4 dampings x %d periods): "
        "%zu values differ, largest relative difference %.3g\n",
        PERIODS, differing, largest);
}

// Wall and processor time (all threads) of one call, in milliseconds.
struct Timing {
    double wall_ms = 0.0;
    double cpu_ms = 0.0;
};

template <typename Work>
Timing timed(Work&& work) {
    const std::clock_t cpu_start = std::clock();
    const auto wall_start = std::chrono::steady_clock::now();
    work();
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start).count(),
            1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// One 5 % damping curve of station 0 (three components, 100 periods) by the former loop and by the
// solver, taking turns so that both meet the same load; medians of 9 rounds.
void compare_damping_curve() {
    const auto& event = shared_event();
    const double dt = event->stations[0].dt_s;
    const auto& periods = event->periods[0];
    std::vector<double> before_wall, before_cpu, after_wall, after_cpu;
    for (int round = 0; round < 9; ++round) {
        const Timing before = timed([&] {
            for (const auto& record : event->records[0])
                benchmark::DoNotOptimize(period_by_period_spectrum(record, dt, periods, 0.05).data());
        });
        const Timing after = timed([&] {
            const auto spectra = ground_motion::response_spectra(event->records[0], dt, periods, 0.05);
            benchmark::DoNotOptimize(spectra.data());
        });
        before_wall.push_back(before.wall_ms);
        before_cpu.push_back(before.cpu_ms);
        after_wall.push_back(after.wall_ms);
        after_cpu.push_back(after.cpu_ms);
    }
    std::printf(
        "one damping curve, 3 x %zu samples x %d periods (median of 9): "
        "former loop %.2f ms wall %.2f ms CPU, solver %.2f ms wall %.2f ms CPU on up to %u threads; "
        "former/solver %.2f wall, %.2f CPU\n",
        event->records[0][0].size(), PERIODS, median(before_wall), median(before_cpu), median(after_wall),
        median(after_cpu), std::max(1U, std::thread::hardware_concurrency()),
        median(before_wall) / median(after_wall), median(before_cpu) / median(after_cpu));
}

// The numpy peer: the same three records of station 0, written as raw doubles, and the same work
// (trapezoid velocity and displacement with linear detrend, Arias, CAV, Husid durations, FFT of the
// zero-padded record, mean period), median of repeated runs, against this program's analysis.
constexpr const char* NUMPY_PEER = R"(
import sys, time, numpy as np
a = np.fromfile(sys.argv[1], dtype=np.float64).reshape(3, -1); dt = float(sys.argv[2]); g = 9.80665
def detrend(y):
    x = np.arange(y.size) - (y.size - 1) / 2.0
    return y - y.mean() - x * (x @ (y - y.mean())) / (x @ x)
def cumtrapz(y): return np.concatenate(([0.0], np.cumsum(0.5 * dt * (y[1:] + y[:-1]))))
def analyse(acc):
    out = []
    for r in acc:
        v = detrend(cumtrapz(r * g * 100)); d = detrend(cumtrapz(v))
        e = cumtrapz((r * g) ** 2); h = e / e[-1]; t = np.arange(r.size) * dt
        t5, t75, t95 = np.interp([0.05, 0.75, 0.95], h, t)
        n = 1 << int(np.ceil(np.log2(r.size)))
        c = np.abs(np.fft.rfft(r, n))[1:] * dt; f = np.fft.rfftfreq(n, dt)[1:]
        band = (f >= 0.25) & (f <= 20); c2 = c[band] ** 2
        out.append((np.abs(r).max(), np.abs(v).max(), np.abs(d).max(), np.pi / (2 * g) * e[-1],
                    cumtrapz(np.abs(r * g))[-1], t75 - t5, t95 - t5, (c2 / f[band]).sum() / c2.sum()))
    return out
times = []
for _ in range(15):
    start = time.perf_counter(); analyse(a); times.append(time.perf_counter() - start)
print(sorted(times)[len(times) // 2] * 1000.0)
)";

// The numpy peer of a damping curve: the same exact step over all periods at once, numpy arrays across
// the periods and a Python loop over the samples (numpy has no oscillator solver of its own). Prints the
// median time of 3 runs, then the 3 x periods peaks, to be compared with this program's.
constexpr const char* NUMPY_DAMPING_PEER = R"(
import sys, time, numpy as np
a = np.fromfile(sys.argv[1], dtype=np.float64).reshape(3, -1); dt = float(sys.argv[2])
T = np.fromfile(sys.argv[3], dtype=np.float64); z = 0.05
w = 2 * np.pi / T; root = np.sqrt(1 - z * z); wd = w * root; e = np.exp(-z * w * dt)
s = np.sin(wd * dt); c = np.cos(wd * dt); ratio = z / root; k = w * w; z2 = 2 * z / (w * dt); wdt = wd * dt
a11 = e * (ratio * s + c); a12 = e * s / wd; a21 = -w / root * e * s; a22 = e * (c - ratio * s)
b11 = (z2 + e * (((1 - 2 * z * z) / wdt - ratio) * s - (1 + z2) * c)) / k
b12 = (1 - z2 + e * ((2 * z * z - 1) / wdt * s + z2 * c)) / k
b21 = (-1 / dt + e * ((w / root + z / (dt * root)) * s + c / dt)) / k
b22 = (1 - e * (ratio * s + c)) / (k * dt)
def curve(acc):
    out = []
    for r in acc:
        p = -r; u = np.zeros_like(T); v = np.zeros_like(T); peak = np.zeros_like(T)
        for i in range(r.size - 1):
            u, v = a11 * u + a12 * v + b11 * p[i] + b12 * p[i + 1], a21 * u + a22 * v + b21 * p[i] + b22 * p[i + 1]
            np.maximum(peak, np.abs(u), out=peak)
        out.append(k * peak)
    return out
times = []
for _ in range(3):
    start = time.perf_counter(); peaks = curve(a); times.append(time.perf_counter() - start)
print(sorted(times)[1] * 1000.0)
for row in peaks: print(' '.join(repr(float(x)) for x in row))
)";

// Runs `script` with python3 on the arguments; its output, empty when it could not run.
std::string run_python(const std::filesystem::path& script, const std::string& arguments) {
    const std::string command = "/usr/bin/python3 " + script.string() + " " + arguments + " 2>/dev/null";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, got);
        if (::pclose(pipe) != 0) output.clear();
    }
    return output;
}

void run_numpy_damping_peer(const std::filesystem::path& folder) {
    const auto& event = shared_event();
    {
        std::ofstream periods(folder / "periods.f64", std::ios::binary);
        periods.write(reinterpret_cast<const char*>(event->periods[0].data()),
                      static_cast<std::streamsize>(event->periods[0].size() * sizeof(double)));
        std::ofstream script(folder / "damping_peer.py");
        script << NUMPY_DAMPING_PEER;
    }
    std::vector<double> ours;
    std::vector<std::vector<double>> spectra;
    for (int k = 0; k < 9; ++k) {
        ours.push_back(timed([&] {
                           spectra = ground_motion::response_spectra(
                               event->records[0], event->stations[0].dt_s, event->periods[0], 0.05);
                       }).wall_ms);
    }
    std::istringstream output(run_python(folder / "damping_peer.py", (folder / "records.f64").string() + " " +
                                                                         std::to_string(DT_S) + " " +
                                                                         (folder / "periods.f64").string()));
    double peer = 0.0;
    double largest = 0.0;
    if (!(output >> peer)) {
        std::printf("numpy damping peer: not run (Debian's python3-numpy is needed)\n");
        return;
    }
    for (const auto& row : spectra) {
        for (const double value : row) {
            double theirs = 0.0;
            if (!(output >> theirs)) theirs = std::nan("");
            largest = std::max(largest, std::abs(theirs - value) / std::abs(value));
        }
    }
    std::printf(
        "one damping curve, 3 x %zu samples x %d periods: viewer %.2f ms (median of 9), numpy %.0f ms "
        "(median of 3), numpy/viewer %.0f; largest relative difference of the curves %.3g\n",
        event->records[0][0].size(), PERIODS, median(ours), peer, peer / median(ours), largest);
}

void run_numpy_peer() {
    const auto& event = shared_event();
    const auto folder =
        std::filesystem::temp_directory_path() / ("engineering_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        std::ofstream samples(folder / "records.f64", std::ios::binary);
        for (const auto& row : event->records[0])
            samples.write(reinterpret_cast<const char*>(row.data()),
                          static_cast<std::streamsize>(row.size() * sizeof(double)));
        std::ofstream script(folder / "peer.py");
        script << NUMPY_PEER;
    }
    std::vector<double> ours;
    for (int k = 0; k < 15; ++k) {
        const auto start = std::chrono::steady_clock::now();
        const analysis::StationAnalysis analysis(*event, 0);
        benchmark::DoNotOptimize(&analysis);
        ours.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ours.begin(), ours.end());
    // Debian's numpy (python3-numpy), the stack users would otherwise reach for.
    const std::string command = "/usr/bin/python3 " + (folder / "peer.py").string() + " " +
                                (folder / "records.f64").string() + " " + std::to_string(DT_S);
    double peer = 0.0;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &peer) != 1) peer = 0.0;
        ::pclose(pipe);
    }
    if (peer > 0.0) run_numpy_damping_peer(folder);
    std::filesystem::remove_all(folder);
    if (peer <= 0.0) {
        std::printf("numpy peer: not run (Debian's python3-numpy is needed)\n");
        return;
    }
    std::printf(
        "station analysis, 3 x %zu samples: viewer %.2f ms, numpy %.2f ms (median of 15), numpy/viewer "
        "%.2f\n",
        event->records[0][0].size(), ours[ours.size() / 2], peer, peer / ours[ours.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    bool numpy_peer = false;
    std::vector<char*> arguments;
    for (int k = 0; k < argc; ++k) {
        if (std::string(argv[k]) == "--numpy_peer")
            numpy_peer = true;
        else
            arguments.push_back(argv[k]);
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    check_unchanged_results();
    compare_damping_curve();
    if (numpy_peer) run_numpy_peer();
    return 0;
}
