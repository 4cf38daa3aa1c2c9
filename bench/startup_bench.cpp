// Start to page served: the browser entry started offline with an empty disk cache, timed from the
// process start to the first successful GET of the page.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "catalogue_workbook.h"
#include "data_service/disk_cache.h"
#include "support/child_process.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto PAGE_TIMEOUT = 60s;
constexpr auto POLL_PAUSE = 1ms;
constexpr int CATALOGUE_EVENTS = 120;
constexpr int CATALOGUE_STATIONS = 15;

// The browser entry with assets/ and web/ beside it; no disk cache, and none is written offline.
class Installation {
  public:
    // With `catalogue_events` above 0, the disk cache holds a catalogue workbook of that many events, as
    // after an earlier online run.
    explicit Installation(int catalogue_events = 0) {
        const auto runtime = test_support::runtime_dir();
        fs::copy_file(runtime / "orvala-viewer-browser", folder_ / "orvala-viewer-browser");
        for (const char* folder : {"assets", "web"}) {
            fs::copy(runtime / folder, folder_ / folder, fs::copy_options::recursive);
        }
        if (catalogue_events > 0) {
            workbook_ = data_service::cached_workbook_path(folder_ / ".cache");
            bench_support::write_bench_catalogue(workbook_, catalogue_events, CATALOGUE_STATIONS);
        }
    }
    std::string program() const { return (folder_ / "orvala-viewer-browser").string(); }
    // The writability probe at start may leave an empty cache folder; an offline start must write no file.
    bool cache_holds_files() const {
        const fs::path cache = folder_ / ".cache";
        std::error_code error;
        if (!fs::exists(cache, error)) return false;
        for (fs::recursive_directory_iterator it(cache, error), end; !error && it != end; it.increment(error))
            if (it->is_regular_file(error) && it->path() != workbook_) return true;
        return false;
    }

  private:
    test_support::TempDir folder_;
    fs::path workbook_;
};

bool page_served(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(1, 0);
    const auto answer = client.Get("/");
    return answer && answer->status == 200;
}

void StartToPageServedOffline(benchmark::State& state) {
    const Installation installation(static_cast<int>(state.range(0)));
    // Nothing listens there: the update check and the discovery fail at once, as without network.
    const std::string unreachable =
        "http://127.0.0.1:" + std::to_string(test_support::free_local_port()) + "/";
    for (auto _ : state) {
        const int port = test_support::free_local_port();
        const auto start = std::chrono::steady_clock::now();
        test_support::ChildProcess viewer({installation.program()}, {{"ORVALA_DISABLE_BROWSER", "1"},
                                                                     {"ORVALA_PORT", std::to_string(port)},
                                                                     {"ORVALA_BASE_URL", unreachable}});
        while (!page_served(port)) {
            if (!viewer.running() || std::chrono::steady_clock::now() - start > PAGE_TIMEOUT) {
                state.SkipWithError("the viewer did not serve its page");
                return;
            }
            std::this_thread::sleep_for(POLL_PAUSE);
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
    }
    if (installation.cache_holds_files())
        state.SkipWithError("the offline start wrote a file into the disk cache");
}

// Argument: the events of the cached catalogue workbook (0: an empty cache).
BENCHMARK(StartToPageServedOffline)
    ->Arg(0)
    ->Arg(CATALOGUE_EVENTS)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
