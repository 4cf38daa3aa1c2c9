// The sequence view's first answer for 500 events: the workbook's event rows read (once per workbook
// version, beside the start), the card's outputs built and serialised as the binding answers them, and
// the cached events listed, as each call of the card does.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/sequence/sequence_card.h"
#include "catalogue_workbook.h"
#include "data_service/catalogue_event_rows.h"
#include "data_service/disk_cache.h"
#include "support/temp_dir.h"
#include "web/binding.h"

namespace {

namespace fs = std::filesystem;

constexpr int EVENTS = 500;
constexpr int STATIONS_PER_EVENT = 10;
constexpr int CACHED_EVENTS = 40;

// A disk cache holding the workbook and CACHED_EVENTS events with one station file each.
struct BenchCache {
    test_support::TempDir folder;
    std::vector<std::string> names;

    BenchCache() {
        names = bench_support::write_bench_catalogue(data_service::cached_workbook_path(folder.path()),
                                                     EVENTS, STATIONS_PER_EVENT);
        for (int k = 0; k < CACHED_EVENTS; ++k) {
            test_support::write_text_file(
                folder / "events" / names[k * (EVENTS / CACHED_EVENTS)] / "Stations" / "ST0.txt",
                "0 0 0 0\n");
        }
    }
};

const BenchCache& cache() {
    static const BenchCache instance;
    return instance;
}

app::SequenceCardInput card_input(std::vector<data_service::CatalogueEventRow> rows) {
    app::SequenceCardInput input;
    input.source.listed_events.assign(cache().names.rbegin(), cache().names.rend());
    input.source.catalogue = std::move(rows);
    const auto cached = data_service::list_cached_events(cache().folder.path());
    input.source.cached_events = {cached.begin(), cached.end()};
    input.source.online = true;
    input.current_event = cache().names[EVENTS / 2];
    input.filter_changed = true;
    return input;
}

std::size_t answer_bytes(const std::vector<web::Update>& outputs) {
    std::size_t bytes = 0;
    for (const auto& output : outputs) {
        if (!output.is_no_update()) bytes += output.value().dump().size();
    }
    return bytes;
}

// The workbook's rows, read once per version of the file.
void BM_SequenceWorkbookRows(benchmark::State& state) {
    const fs::path workbook = data_service::cached_workbook_path(cache().folder.path());
    for (auto _ : state) {
        const auto rows = data_service::read_catalogue_event_rows(workbook);
        if (rows.size() != EVENTS) state.SkipWithError("not every event sheet was read");
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_SequenceWorkbookRows)->Unit(benchmark::kMillisecond);

// Every later answer, and the first once the rows are read: the cached events listed, the three
// figures, texts and event list built, and serialised.
void BM_SequenceCardAnswer(benchmark::State& state) {
    const auto rows =
        data_service::read_catalogue_event_rows(data_service::cached_workbook_path(cache().folder.path()));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto outputs = app::sequence_card_outputs(card_input(rows));
        bytes = answer_bytes(outputs);
    }
    state.counters["events"] = EVENTS;
    state.counters["answer_kB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_SequenceCardAnswer)->Unit(benchmark::kMillisecond);

// The first answer when nothing was read before it: the rows, then the answer.
void BM_SequenceCardColdAnswer(benchmark::State& state) {
    for (auto _ : state) {
        data_service::CatalogueEventRowsMemo memo(data_service::cached_workbook_path(cache().folder.path()));
        const auto outputs = app::sequence_card_outputs(card_input(*memo.rows().rows));
        benchmark::DoNotOptimize(answer_bytes(outputs));
    }
}
BENCHMARK(BM_SequenceCardColdAnswer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
