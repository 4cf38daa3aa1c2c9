// The "Ground-motion model" card of a 25-station event recorded for 90 s at 200 Hz: the binding's work
// (observed values of every station, model, chart, texts, residual table) and the serialised answer,
// for PGA (the card's first view), Sa at a period between the file's, and PGV (records integrated).
// Target: within 20 ms of server time.
#include <benchmark/benchmark.h>

#include <string>

#include "app/gmm_card/gmm_card.h"
#include "synthetic_event.h"
#include "web/binding_protocol.h"

namespace {

constexpr int STATIONS = 25;

void run_card(benchmark::State& state, const char* measure) {
    bench::SyntheticEventOptions options;
    options.stations = STATIONS;
    options.seed = 11;
    options.distance_step_km = 2.0;  // 0 to 48 km, amplitudes falling with distance
    options.attenuation = 0.2;
    data_service::Event event = bench::synthetic_event(options);
    event.magnitude = 4.4;
    event.depth_km = 2.1;
    std::size_t answer_bytes = 0;
    long long station = 0;
    for (auto _ : state) {
        const std::string answer = web::binding_answer_json(app::gmm_card_outputs(
            &event, nlohmann::json(station), nlohmann::json(measure), nlohmann::json("A")));
        answer_bytes = answer.size();
        benchmark::DoNotOptimize(answer.data());
        station = (station + 1) % STATIONS;
    }
    state.counters["answer_bytes"] = static_cast<double>(answer_bytes);
}

void BM_GmmCardPga(benchmark::State& state) { run_card(state, "pga"); }
void BM_GmmCardSa(benchmark::State& state) { run_card(state, "sa-0.45"); }
void BM_GmmCardPgv(benchmark::State& state) { run_card(state, "pgv"); }
BENCHMARK(BM_GmmCardPga)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GmmCardSa)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GmmCardPgv)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
