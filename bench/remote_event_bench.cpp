// A records database far away: a generated database is served on loopback, every answer held back by a
// fixed delay (a round trip to a distant server). Measured, each with requests one at a time (as the viewer
// asked before it overlapped them: ORVALA_SEQUENTIAL_REQUESTS=1, one transfer at once) and side by side:
//
// - start to page served online: the browser entry started with an empty disk cache against the database,
//   timed from the process start to the first successful GET of its page;
// - picking an uncached event: the selection binding downloads the event into an empty disk cache, parses
//   it and fills the page texts (a 25-station event, and a 9-station one).
//
// The medians of both ways are printed side by side at the end, with the requests each made (the machine
// is shared: a median survives a few slow runs where a mean does not). The runs without delay give the
// part of each figure that is the viewer's own work on this machine, not waiting for the network.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/selection/event_cache.h"
#include "app/selection/select_event.h"
#include "data_service/catalogue.h"
#include "data_service/database_urls.h"
#include "data_service/disk_cache.h"
#include "data_service/http_client.h"
#include "support/child_process.h"
#include "support/fixture_database.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr long ONE_AT_A_TIME = 1;
constexpr long SIDE_BY_SIDE = static_cast<long>(data_service::MAX_CONCURRENT_TRANSFERS);
constexpr auto PAGE_TIMEOUT = 60s;
constexpr auto POLL_PAUSE = 1ms;

// A generated database with one event of `stations` stations.
struct RemoteDatabase {
    test_support::TempDir root;
    std::string event;
    explicit RemoteDatabase(int stations) {
        const std::string count = std::to_string(stations);
        test_support::generate_fixture_database(
            root.path(), {"--events", "1", "--stations-min", count, "--stations-max", count});
        for (const auto& entry : fs::directory_iterator(root.path() / "3_Records"))
            event = entry.path().filename().string();
    }
};

RemoteDatabase& remote_database(int stations) {
    static std::map<int, std::unique_ptr<RemoteDatabase>> databases;
    auto& database = databases[stations];
    if (!database) database = std::make_unique<RemoteDatabase>(stations);
    return *database;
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

// The database behind a delaying server, kept-alive connections allowed.
struct DelayedServer {
    test_support::ScriptedHttpServer server;
    DelayedServer(const fs::path& root, std::chrono::milliseconds delay)
        : server(delayed_files(root, delay)) {
        server.raw().set_keep_alive_max_count(1000);
    }
};

struct Figure {
    double seconds = 0.0;
    double requests = 0.0;
};
// (kind, stations, delay, transfers at once) -> median seconds and requests per run
std::map<std::tuple<std::string, long, long, long>, Figure> figures;

// The browser entry with assets/ and web/ beside it, so that its disk cache is a folder of its own.
class Installation {
  public:
    Installation() {
        const auto runtime = test_support::runtime_dir();
        fs::copy_file(runtime / "orvala-viewer-browser", folder_ / "orvala-viewer-browser");
        for (const char* folder : {"assets", "web"})
            fs::copy(runtime / folder, folder_ / folder, fs::copy_options::recursive);
    }
    std::string program() const { return (folder_ / "orvala-viewer-browser").string(); }
    void empty_cache() const { fs::remove_all(folder_ / ".cache"); }
    bool has_catalogue() const { return fs::exists(data_service::cached_workbook_path(folder_ / ".cache")); }

  private:
    test_support::TempDir folder_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

bool page_served(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(1, 0);
    const auto answer = client.Get("/");
    return answer && answer->status == 200;
}

void BM_StartToPageServedOnline(benchmark::State& state) {
    const std::chrono::milliseconds delay(state.range(0));
    const long at_once = state.range(1);
    RemoteDatabase& database = remote_database(25);
    DelayedServer delayed(database.root.path(), delay);
    const Installation installation;
    std::map<std::string, std::string> environment = {{"ORVALA_DISABLE_BROWSER", "1"},
                                                      {"ORVALA_BASE_URL", delayed.server.base_url()}};
    if (at_once == ONE_AT_A_TIME) environment["ORVALA_SEQUENTIAL_REQUESTS"] = "1";

    std::vector<double> times;
    int requests = 0;
    for (auto _ : state) {
        installation.empty_cache();
        const int port = test_support::free_local_port();
        environment["ORVALA_PORT"] = std::to_string(port);
        const int before = delayed.server.requests();
        const auto start = std::chrono::steady_clock::now();
        test_support::ChildProcess viewer({installation.program()}, environment);
        while (!page_served(port)) {
            if (!viewer.running() || std::chrono::steady_clock::now() - start > PAGE_TIMEOUT) {
                state.SkipWithError("the viewer did not serve its page");
                return;
            }
            std::this_thread::sleep_for(POLL_PAUSE);
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        times.push_back(elapsed);
        requests = delayed.server.requests() - before;
        if (!installation.has_catalogue()) {
            state.SkipWithError("the start did not reach the database");
            return;
        }
    }
    state.counters["requests"] = requests;
    figures[{"start", 0, state.range(0), at_once}] = {median(times), static_cast<double>(requests)};
}
BENCHMARK(BM_StartToPageServedOnline)
    ->ArgNames({"delay_ms", "at_once"})
    ->ArgsProduct({{0, 50, 100}, {ONE_AT_A_TIME, SIDE_BY_SIDE}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

void BM_PickUncachedEvent(benchmark::State& state) {
    const auto stations = static_cast<int>(state.range(0));
    const std::chrono::milliseconds delay(state.range(1));
    const long at_once = state.range(2);
    RemoteDatabase& database = remote_database(stations);
    DelayedServer delayed(database.root.path(), delay);
    data_service::set_base_url(delayed.server.base_url());
    data_service::HttpOptions options;
    options.transfers_at_once = static_cast<std::size_t>(at_once);
    data_service::set_request_options(options);

    std::vector<double> times;
    int requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        test_support::TempDir cache;
        data_service::reset_catalogue_refresh_record();
        app::reset_memory_caches();
        const int before = delayed.server.requests();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto outputs = app::select_event(database.event, cache.path(), {});
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        requests = delayed.server.requests() - before;
        if (outputs.at(0).is_no_update() || outputs.at(0).value() != database.event ||
            !fs::is_directory(cache.path() / "events" / database.event / "Stations")) {
            throw std::runtime_error("the pick failed: " + outputs.at(7).value().dump());
        }
        state.ResumeTiming();
    }
    data_service::set_request_options({});
    app::reset_memory_caches();
    state.counters["requests"] = requests;
    figures[{"pick", stations, state.range(1), at_once}] = {median(times), static_cast<double>(requests)};
}
BENCHMARK(BM_PickUncachedEvent)
    ->ArgNames({"stations", "delay_ms", "at_once"})
    ->ArgsProduct({{25, 9}, {0, 50, 100}, {ONE_AT_A_TIME, SIDE_BY_SIDE}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void print_side_by_side(const std::string& kind, long stations, const std::string& what) {
    for (const long delay : {0L, 50L, 100L}) {
        const auto one = figures.find({kind, stations, delay, ONE_AT_A_TIME});
        const auto many = figures.find({kind, stations, delay, SIDE_BY_SIDE});
        if (one == figures.end() || many == figures.end()) continue;
        std::printf(
            "%-40s %3ld ms a round trip: one at a time %.3f s (%.0f requests), side by side %.3f s "
            "(%.0f requests), %.1fx faster\n",
            what.c_str(), delay, one->second.seconds, one->second.requests, many->second.seconds,
            many->second.requests, one->second.seconds / many->second.seconds);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_side_by_side("start", 0, "start to page served online");
    print_side_by_side("pick", 25, "pick an uncached 25-station event");
    print_side_by_side("pick", 9, "pick an uncached 9-station event");
    return 0;
}
