// One event selection from the disk cache: the database cannot be reached, so the selection falls
// back to the cached copy of a 25-station event recorded for 90 s, parses it and fills the page texts.
// A selection found in memory is measured beside it.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "app/selection/event_cache.h"
#include "app/selection/select_event.h"
#include "data_service/database_urls.h"
#include "data_service/disk_cache.h"
#include "data_service/event_download.h"
#include "support/child_process.h"
#include "support/fixture_database.h"
#include "support/static_http_server.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* STATIONS = "25";
constexpr const char* DURATION_S = "90";

// A generated database with one large event, copied into a disk cache; afterwards the database root
// points at a port where nothing listens.
struct CachedEvent {
    test_support::TempDir database;
    test_support::TempDir cache;
    std::string name;

    CachedEvent() {
        test_support::generate_fixture_database(
            database.path(), {"--events", "1", "--stations-min", STATIONS, "--stations-max", STATIONS,
                              "--duration-max", DURATION_S});
        for (const auto& entry : std::filesystem::directory_iterator(database.path() / "3_Records")) {
            name = entry.path().filename().string();
        }
        {
            test_support::StaticHttpServer server(database.path());
            data_service::set_base_url(server.base_url());
            data_service::prepare_remote_event(name, cache.path());
        }
        data_service::set_base_url("http://127.0.0.1:" + std::to_string(test_support::free_local_port()) +
                                   "/");
    }
};

CachedEvent& cached_event() {
    static CachedEvent event;
    return event;
}

void check_selected(const std::vector<web::Update>& outputs, const std::string& name) {
    if (outputs.at(0).is_no_update() || outputs.at(0).value() != name) {
        throw std::runtime_error("the selection failed: " + outputs.at(7).value().dump());
    }
}

void BM_SelectionFromDiskCache(benchmark::State& state) {
    CachedEvent& cached = cached_event();
    for (auto _ : state) {
        state.PauseTiming();
        app::reset_memory_caches();
        state.ResumeTiming();
        const auto outputs = app::select_event(cached.name, cached.cache.path(), {});
        check_selected(outputs, cached.name);
    }
    app::reset_memory_caches();
}
BENCHMARK(BM_SelectionFromDiskCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SelectionFromMemory(benchmark::State& state) {
    CachedEvent& cached = cached_event();
    check_selected(app::select_event(cached.name, cached.cache.path(), {}), cached.name);
    for (auto _ : state) {
        const auto outputs = app::select_event(cached.name, cached.cache.path(), {});
        benchmark::DoNotOptimize(outputs.data());
    }
    app::reset_memory_caches();
}
BENCHMARK(BM_SelectionFromMemory)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
