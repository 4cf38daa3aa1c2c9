// Picking an event that is not cached yet, from a records database far away: a generated database with
// one 25-station event is served on loopback, every answer held back by a fixed delay (a round trip to a
// distant server). The download runs with one transfer at a time (each file waits for the one before)
// and with the usual number at once, side by side, and the ratio is printed.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "data_service/catalogue.h"
#include "data_service/database_urls.h"
#include "data_service/event_download.h"
#include "data_service/http_client.h"
#include "support/fixture_database.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* STATIONS = "25";

// The generated database and the name of its one event.
struct RemoteDatabase {
    test_support::TempDir root;
    std::string event;
    RemoteDatabase() {
        test_support::generate_fixture_database(
            root.path(), {"--events", "1", "--stations-min", STATIONS, "--stations-max", STATIONS});
        for (const auto& entry : fs::directory_iterator(root.path() / "3_Records"))
            event = entry.path().filename().string();
    }
};

RemoteDatabase& remote_database() {
    static RemoteDatabase database;
    return database;
}

// Files as they are, folders as listings of links, each answer after `delay`.
test_support::ScriptedHttpServer::Handler delayed_files(const fs::path& root,
                                                        std::chrono::milliseconds delay) {
    return [root, delay](const httplib::Request& request, httplib::Response& response) {
        std::this_thread::sleep_for(delay);
        const fs::path path = root / request.path.substr(1);
        if (request.path.find("..") != std::string::npos || !fs::exists(path)) {
            response.status = 404;
            return;
        }
        if (fs::is_directory(path)) {
            std::string page = "<html><body>\n";
            for (const auto& entry : fs::directory_iterator(path)) {
                const std::string name = entry.path().filename().string() + (entry.is_directory() ? "/" : "");
                page += "<a href=\"" + name + "\">" + name + "</a>\n";
            }
            response.set_content(page + "</body></html>", "text/html");
            return;
        }
        std::ifstream in(path, std::ios::binary);
        std::ostringstream body;
        body << in.rdbuf();
        response.set_content(body.str(), "application/octet-stream");
    };
}

std::map<std::pair<long, long>, double> seconds_by_case;  // (delay, transfers) -> mean seconds

void BM_PickUncachedEvent(benchmark::State& state) {
    const std::chrono::milliseconds delay(state.range(0));
    const auto transfers = static_cast<std::size_t>(state.range(1));
    RemoteDatabase& database = remote_database();
    test_support::ScriptedHttpServer server(delayed_files(database.root.path(), delay));
    server.raw().set_keep_alive_max_count(1000);
    server.raw().set_tcp_nodelay(true);
    data_service::set_base_url(server.base_url());
    data_service::HttpOptions options;
    options.transfers_at_once = transfers;
    data_service::set_request_options(options);

    double total = 0.0;
    std::int64_t files = 0;
    for (auto _ : state) {
        state.PauseTiming();
        test_support::TempDir cache;
        data_service::reset_catalogue_refresh_record();
        const int before = server.requests();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto paths = data_service::prepare_remote_event(database.event, cache.path());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        if (!fs::is_directory(paths.folder / "Stations")) throw std::runtime_error("no stations downloaded");
        files = server.requests() - before;
        state.ResumeTiming();
    }
    data_service::set_request_options({});
    state.counters["requests"] = static_cast<double>(files);
    seconds_by_case[{state.range(0), state.range(1)}] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PickUncachedEvent)
    ->ArgNames({"delay_ms", "at_once"})
    ->ArgsProduct({{50, 100}, {1, static_cast<long>(data_service::MAX_CONCURRENT_TRANSFERS)}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto at_once = static_cast<long>(data_service::MAX_CONCURRENT_TRANSFERS);
    for (const long delay : {50L, 100L}) {
        const auto one = seconds_by_case.find({delay, 1});
        const auto many = seconds_by_case.find({delay, at_once});
        if (one == seconds_by_case.end() || many == seconds_by_case.end()) continue;
        std::printf("%ld ms a round trip: one at a time %.3f s, %ld at once %.3f s, %.1fx faster\n", delay,
                    one->second, at_once, many->second, one->second / many->second);
    }
    return 0;
}
