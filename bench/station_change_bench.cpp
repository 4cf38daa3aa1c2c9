// One station change: the figure binding builds the map, three records, spectra and Husid plot of a
// station and the page's answer is serialised, for a 25-station event recorded for 90 s at 200 Hz.
#include <benchmark/benchmark.h>

#include <string>

#include "app/figures/dashboard_figures.h"
#include "app/figures/figures.h"
#include "synthetic_event.h"
#include "web/binding_protocol.h"

namespace {

constexpr int STATIONS = 25;

// The default options give 90 s at 0.005 s, so 18,000 samples in each of three components for each
// station. The fields synthetic_event leaves alone, such as source, magnitude, coordinates and
// peak values, are filled in here.
data_service::Event long_event() {
    bench::SyntheticEventOptions options;
    options.stations = STATIONS;
    // Rounding to seven significant digits keeps the benchmark from working on full-precision
    // values that a record file could not hold.
    options.as_written = true;
    data_service::Event event = bench::synthetic_event(options);
    event.source = data_service::RAN_SOURCE;
    event.magnitude = 4.4;
    event.depth_km = 2.1;
    event.latitude = 40.82;
    event.longitude = 14.12;
    for (int s = 0; s < STATIONS; ++s) {
        data_service::Station& station = event.stations[static_cast<std::size_t>(s)];
        // The stations lie on a slanted line, from 40.70, 13.90 for station 0 to 40.94, 14.26 for
        // station 24, so no two share a position.
        station.latitude = 40.7 + 0.01 * s;
        station.longitude = 13.9 + 0.015 * s;
        station.pga = {0.05, "EW"};
    }
    event.max_pga = {0.05, "ST3", "EW"};
    return event;
}

void BM_StationChange(benchmark::State& state) {
    // The event and the star are prepared once, before the loop, so their cost stays out of the
    // measured time.
    const data_service::Event event = long_event();
    const std::string star = app::epicentre_star_data_uri();
    std::size_t answer_bytes = 0;
    long long station = 0;
    for (auto _ : state) {
        std::vector<app::Json> outputs = app::dashboard_outputs(&event, station, star);
        // The outputs are moved into the updates, not copied, and must not be read after this
        // line.
        const std::vector<web::Update> updates(std::make_move_iterator(outputs.begin()),
                                               std::make_move_iterator(outputs.end()));
        const std::string answer = web::binding_answer_json(updates);
        answer_bytes = answer.size();
        benchmark::DoNotOptimize(answer.data());
        // Steps through 0 to 24 and back to 0, so consecutive iterations ask for different
        // stations.
        station = (station + 1) % STATIONS;
    }
    // The size is that of the last iteration's answer, not a mean over the stations.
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
