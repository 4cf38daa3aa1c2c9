// One station change: the figure binding builds the map, three records, spectra and Husid plot of a
// station and the page's answer is serialised, for a 25-station event recorded for 90 s at 200 Hz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "app/figures/dashboard_figures.h"
#include "app/figures/figures.h"
#include "web/binding_protocol.h"

namespace {

constexpr int STATIONS = 25;
constexpr double DT_S = 0.005;
constexpr double DURATION_S = 90.0;
constexpr int PERIODS = 100;

// Accelerations as a record file holds them: seven significant digits.
double as_written(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6e", value);
    return std::strtod(text, nullptr);
}

data_service::Event long_event() {
    data_service::Event event;
    event.name = "2024-05-20_18-10-00_UTC";
    event.source = data_service::RAN_SOURCE;
    event.magnitude = 4.4;
    event.depth_km = 2.1;
    event.latitude = 40.82;
    event.longitude = 14.12;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    const auto samples = static_cast<std::size_t>(DURATION_S / DT_S);
    for (int s = 0; s < STATIONS; ++s) {
        data_service::Station station;
        station.name = "ST" + std::to_string(s);
        station.latitude = 40.7 + 0.01 * s;
        station.longitude = 13.9 + 0.015 * s;
        station.distance_km = 1.5 * s;
        station.dt_s = DT_S;
        station.pga = {0.05, "EW"};
        event.stations.push_back(station);
        std::vector<double> times(samples);
        data_service::ComponentRows record;
        for (std::size_t k = 0; k < samples; ++k) {
            const double t = static_cast<double>(k) * DT_S;
            times[k] = t;
            const double envelope = t < 5 ? 0.01 : std::exp(-(t - 5) / 15.0);
            for (auto& row : record) row.push_back(as_written(0.05 * envelope * noise(random)));
        }
        event.times.push_back(std::move(times));
        event.records.push_back(std::move(record));
        std::vector<double> periods;
        data_service::ComponentRows spectra;
        for (int p = 0; p < PERIODS; ++p) {
            const double period = 0.01 * std::pow(1000.0, p / double(PERIODS - 1));
            periods.push_back(period);
            for (auto& row : spectra) row.push_back(as_written(0.1 / (1 + period)));
        }
        event.periods.push_back(std::move(periods));
        event.spectra.push_back(std::move(spectra));
    }
    event.max_pga = {0.05, "ST3", "EW"};
    return event;
}

void BM_StationChange(benchmark::State& state) {
    const data_service::Event event = long_event();
    const std::string star = app::epicentre_star_data_uri();
    std::size_t answer_bytes = 0;
    long long station = 0;
    for (auto _ : state) {
        std::vector<app::Json> outputs = app::dashboard_outputs(&event, station, star);
        const std::vector<web::Update> updates(std::make_move_iterator(outputs.begin()),
                                               std::make_move_iterator(outputs.end()));
        const std::string answer = web::binding_answer_json(updates);
        answer_bytes = answer.size();
        benchmark::DoNotOptimize(answer.data());
        station = (station + 1) % STATIONS;
    }
    state.counters["answer_bytes"] = static_cast<double>(answer_bytes);
    state.counters["samples_per_record"] = static_cast<double>(event.times[0].size());
}
BENCHMARK(BM_StationChange)->Unit(benchmark::kMillisecond);

// The figures alone, without the framework's serialisation of the answer.
void BM_StationChangeFiguresOnly(benchmark::State& state) {
    const data_service::Event event = long_event();
    const std::string star = app::epicentre_star_data_uri();
    long long station = 0;
    for (auto _ : state) {
        std::vector<app::Json> outputs = app::dashboard_outputs(&event, station, star);
        benchmark::DoNotOptimize(outputs.data());
        station = (station + 1) % STATIONS;
    }
}
BENCHMARK(BM_StationChangeFiguresOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
