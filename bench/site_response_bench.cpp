// The "Site response" card of a station with 120 whole cached events, each record 90 s at 200 Hz (the
// station CSTR of a generated database, its record replaced by a longer synthetic one): the binding's
// answer serialised, from the request's values to the JSON text, with the parameter index built (target:
// within 50 ms). Measured here:
//   BM_SiteResponseCard            the card's answer: the index's query, statistics, chart, summary;
//   BM_StationRecordsFromIndex     the station's records alone, read from the index;
//   BM_SiteResponseCardFromRecords the card's work once the records are in hand.
// Setting up generates the database (about a minute) in a temporary folder, untimed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "analysis/parameter_index.h"
#include "analysis/site_response.h"
#include "app/site_response/site_response_card.h"
#include "data_service/database_urls.h"
#include "data_service/disk_cache.h"
#include "data_service/event_loader.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"
#include "web/binding_protocol.h"

namespace {

namespace fs = std::filesystem;

constexpr int EVENTS = 120;
constexpr const char* STATION = "CSTR";  // sampled at 200 Hz in the generated network
constexpr double RECORD_S = 90.0;
constexpr double DT_S = 0.005;

// A record of 90 s: filtered noise under an onset–decay envelope, with the table's own header line.
void write_record(const fs::path& file, unsigned seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise(0.0, 1e-3);
    const auto samples = static_cast<std::size_t>(RECORD_S / DT_S);
    std::string text = "# EW NS UD acceleration (g)\n";
    char line[96];
    double smooth[3] = {0.0, 0.0, 0.0};
    for (std::size_t k = 0; k < samples; ++k) {
        const double t = static_cast<double>(k) * DT_S;
        const double envelope = (t / 12.0) * std::exp(1.0 - t / 12.0);
        for (double& s : smooth) s = 0.7 * s + noise(random);
        std::snprintf(line, sizeof line, "%.6e %.6e %.6e\n", envelope * smooth[0], envelope * smooth[1],
                      envelope * 0.6 * smooth[2]);
        text += line;
    }
    std::ofstream(file, std::ios::binary) << text;
}

struct Bed {
    test_support::TempDir folder;
    fs::path cache;
    std::shared_ptr<const data_service::Event> current;
    std::size_t current_station = 0;

    Bed() {
        const fs::path database = folder / "db";
        test_support::generate_fixture_database(
            database, {"--events", std::to_string(EVENTS), "--stations-min", "40", "--stations-max", "40",
                       "--duration-max", "2"});
        cache = folder / "cache";
        fs::create_directories(cache / data_service::CATALOGUE_FOLDER);
        fs::copy_file(database / "1_Earthquakes" / data_service::WORKBOOK_FILE_NAME,
                      data_service::cached_workbook_path(cache));
        unsigned seed = 1;
        for (const auto& entry : fs::directory_iterator(database / "3_Records")) {
            const fs::path stations =
                cache / data_service::EVENTS_FOLDER / entry.path().filename() / data_service::STATIONS_FOLDER;
            fs::create_directories(stations.parent_path());
            fs::copy(entry.path() / data_service::STATIONS_FOLDER, stations);
            write_record(stations / (std::string(STATION) + ".txt"), seed++);
        }
        // The first pass builds the parameter index from the cached files, as the viewer's first use does.
        const auto records = analysis::station_hv_records(cache, STATION);
        if (records.size() != EVENTS)
            throw std::runtime_error("the station has " + std::to_string(records.size()) + " events");
        const std::string newest = data_service::list_cached_events(cache).front();
        const auto paths = data_service::cached_event_paths(newest, cache);
        current = data_service::load_event(paths.folder, paths.workbook);
        for (std::size_t s = 0; s < current->stations.size(); ++s) {
            if (current->stations[s].name == STATION) current_station = s;
        }
    }
};

Bed& bed() {
    static Bed instance;
    return instance;
}

void BM_SiteResponseCard(benchmark::State& state) {
    Bed& b = bed();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string answer = web::binding_answer_json(
            app::site_response_outputs(b.cache, b.current.get(), nlohmann::json(b.current_station)));
        bytes = answer.size();
        benchmark::DoNotOptimize(answer.data());
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_StationRecordsFromIndex(benchmark::State& state) {
    Bed& b = bed();
    for (auto _ : state) benchmark::DoNotOptimize(analysis::station_hv_records(b.cache, STATION));
}

void BM_SiteResponseCardFromRecords(benchmark::State& state) {
    Bed& b = bed();
    const auto records = analysis::station_hv_records(b.cache, STATION);
    const analysis::StationHvRecord current{b.current->name, {}, {}};
    for (auto _ : state) {
        const analysis::SiteResponse response = analysis::site_response(STATION, records, current);
        const std::string answer = web::binding_answer_json(
            {app::site_response_figure(response), analysis::site_response_summary(response)});
        benchmark::DoNotOptimize(answer.data());
    }
}

BENCHMARK(BM_SiteResponseCard)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_StationRecordsFromIndex)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_SiteResponseCardFromRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
