// The browser entry under load, as many pages would drive it: clients that pick events and look at their
// shaking map and at a few of their stations, clients that poll the load progress as the page's overlay does,
// clients that reload the page with its scripts and styles, all over kept-alive connections on loopback for a
// bounded time. Reported: requests per second, median and 95th percentile latency per kind, error replies and
// failed connections, and the process's threads and resident memory before, at their peak and after the
// clients have gone, and the memory kept after the load (after minus before). Beside the resident
// memory, at the same three moments, the bytes the viewer's memory caches hold by their own count
// (/memory-use: events in memory, station analyses, converted shaking images), and what the resident
// memory holds beyond them (the program, the allocator's free pools, the replies in progress).
//
// A second pair of benchmarks times one request on a kept-alive connection against one on a fresh
// connection, which shows the delay a reply in two writes meets without TCP_NODELAY.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "data_service/disk_cache.h"
#include "support/child_process.h"
#include "support/fixture_database.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto LOAD_DURATION = 60s;
constexpr int SELECTING_CLIENTS = 50;
constexpr int POLLING_CLIENTS = 20;
constexpr int RELOADING_CLIENTS = 3;
constexpr auto POLL_INTERVAL = 150ms;  // the page's overlay polls this often
constexpr auto RELOAD_PAUSE = 1s;
constexpr auto SETTLE_TIME = 6s;  // past the server's idle time-out for kept-alive connections
constexpr auto START_TIMEOUT = 120s;
constexpr auto REPLY_TIMEOUT = std::chrono::milliseconds(30'000);
constexpr int CACHED_EVENTS = 6;  // more than the memory cache holds, so some picks load from disk
constexpr int STATION_CHANGES_PER_PICK = 2;
constexpr int STATIONS_LOOKED_AT = 8;  // the first stations of an event (fewer when it has fewer)
constexpr auto CACHE_SAMPLE_INTERVAL = 500ms;
constexpr double MIB = 1024.0 * 1024.0;

// Events of the size the database publishes (up to 25 stations of 90 s, about 10 MB of text each), for
// the load whose memory is measured; small ones where only the server's replies are timed.
const std::vector<std::string> FULL_SIZE_EVENTS = {"--events", std::to_string(CACHED_EVENTS)};
const std::vector<std::string> SMALL_EVENTS = {"--small", "--events", std::to_string(CACHED_EVENTS)};

// The fixture database's events copied into the disk cache of an installation of the browser entry,
// started offline.
class Viewer {
  public:
    explicit Viewer(const std::vector<std::string>& fixture_options = SMALL_EVENTS) {
        test_support::generate_fixture_database(database_.path(), fixture_options);
        const auto runtime = test_support::runtime_dir();
        fs::copy_file(runtime / "orvala-viewer-browser", install_ / "orvala-viewer-browser");
        for (const char* folder : {"assets", "web"})
            fs::copy(runtime / folder, install_ / folder, fs::copy_options::recursive);
        const fs::path cache = install_ / ".cache";
        const fs::path workbook = data_service::cached_workbook_path(cache);
        fs::create_directories(workbook.parent_path());
        fs::copy_file(database_ / "1_Earthquakes" / workbook.filename(), workbook);
        for (const auto& entry : fs::directory_iterator(database_ / "3_Records")) {
            if (!entry.is_directory() || static_cast<int>(events_.size()) >= CACHED_EVENTS) continue;
            const std::string name = entry.path().filename().string();
            const fs::path stations = data_service::cached_event_paths(name, cache).folder / "Stations";
            fs::create_directories(stations);
            fs::copy(entry.path() / "Stations", stations, fs::copy_options::recursive);
            if (fs::is_directory(entry.path() / "Estimated_shaking"))
                fs::copy(entry.path() / "Estimated_shaking", stations.parent_path() / "Estimated_shaking",
                         fs::copy_options::recursive);
            events_.push_back(name);
        }
        port_ = test_support::free_local_port();
        process_ = std::make_unique<test_support::ChildProcess>(
            std::vector<std::string>{(install_ / "orvala-viewer-browser").string()},
            std::map<std::string, std::string>{
                {"ORVALA_DISABLE_BROWSER", "1"},
                {"ORVALA_PORT", std::to_string(port_)},
                {"ORVALA_BASE_URL",
                 "http://127.0.0.1:" + std::to_string(test_support::free_local_port()) + "/"}});
        if (!test_support::wait_for_port(
                port_, std::chrono::duration_cast<std::chrono::milliseconds>(START_TIMEOUT)))
            throw std::runtime_error("the viewer did not start");
    }
    int port() const { return port_; }
    const std::vector<std::string>& events() const { return events_; }
    pid_t pid() const { return process_->pid(); }
    bool running() const { return process_->running(); }

    // The page's static files, as its HTML names them.
    std::vector<std::string> page_files() const {
        httplib::Client client("127.0.0.1", port_);
        const auto page = client.Get("/");
        std::vector<std::string> files{"/"};
        if (!page) return files;
        const std::regex reference(R"((?:src|href)="(/(?:assets|_web)/[^"]+))");
        for (std::sregex_iterator it(page->body.begin(), page->body.end(), reference), end; it != end; ++it)
            files.push_back((*it)[1].str());
        return files;
    }

  private:
    test_support::TempDir database_;
    test_support::TempDir install_;
    std::vector<std::string> events_;
    int port_ = 0;
    std::unique_ptr<test_support::ChildProcess> process_;
};

// Threads and resident memory of a process, from /proc.
struct Usage {
    long threads = 0;
    long resident_kb = 0;
};

// What the viewer's memory caches hold by their own count, in bytes.
struct CacheBytes {
    double events = 0;
    double station_analyses = 0;
    double shake_images = 0;
    double total() const { return events + station_analyses + shake_images; }
};

CacheBytes cache_bytes(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(REPLY_TIMEOUT);
    const auto reply = client.Get("/memory-use");
    if (!reply || reply->status != 200) return {};
    const auto use = nlohmann::json::parse(reply->body, nullptr, false);
    if (!use.is_object()) return {};
    return {use.value("event_bytes", 0.0), use.value("station_analysis_bytes", 0.0),
            use.value("shake_image_bytes", 0.0)};
}

Usage usage_of(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    Usage usage;
    std::string key;
    while (status >> key) {
        if (key == "Threads:")
            status >> usage.threads;
        else if (key == "VmRSS:")
            status >> usage.resident_kb;
        std::getline(status, key);
    }
    return usage;
}

struct Tally {
    std::mutex mutex;
    std::vector<double> latencies_ms;
    long errors = 0;
    long failed_connections = 0;
};

// One client: a kept-alive connection that sends `next()` requests until the deadline, opening a new
// connection when the server ends one (after its request limit or idle time-out).
void run_client(int port, const Clock::time_point deadline, const std::function<std::string()>& next,
                std::chrono::milliseconds pause, Tally& tally) {
    std::unique_ptr<test_support::RawConnection> connection;
    std::vector<double> latencies;
    long errors = 0;
    long failed = 0;
    while (Clock::now() < deadline) {
        if (!connection) {
            connection = std::make_unique<test_support::RawConnection>(port);
            if (!connection->connected()) {
                ++failed;
                connection.reset();
                std::this_thread::sleep_for(10ms);
                continue;
            }
        }
        const std::string request = next();
        const auto start = Clock::now();
        const bool sent = connection->send(request);
        const auto reply = sent ? connection->read_reply(REPLY_TIMEOUT) : std::nullopt;
        if (!reply) {
            // A connection the server closed between two requests is normal; one that fails twice is not.
            connection = std::make_unique<test_support::RawConnection>(port);
            const auto retry_start = Clock::now();
            const auto retried = connection->connected() && connection->send(request)
                                     ? connection->read_reply(REPLY_TIMEOUT)
                                     : std::nullopt;
            if (!retried) {
                ++failed;
                connection.reset();
                continue;
            }
            latencies.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - retry_start).count());
            if (retried->status >= 400) ++errors;
            if (retried->header("connection") == "close") connection.reset();
        } else {
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (reply->status >= 400) ++errors;
            if (reply->header("connection") == "close") connection.reset();
        }
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
    std::lock_guard lock(tally.mutex);
    tally.latencies_ms.insert(tally.latencies_ms.end(), latencies.begin(), latencies.end());
    tally.errors += errors;
    tally.failed_connections += failed;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

void ManyPagesAtOnce(benchmark::State& state) {
    Viewer viewer(FULL_SIZE_EVENTS);
    const int port = viewer.port();
    const auto files = viewer.page_files();
    const auto& events = viewer.events();
    for (auto _ : state) {
        const Usage before = usage_of(viewer.pid());
        const CacheBytes caches_before = cache_bytes(port);
        Tally selects;
        Tally polls;
        Tally reloads;
        std::atomic<bool> running{true};
        Usage peak = before;
        // The caches as they were at the sample with the most resident memory.
        CacheBytes caches_at_peak = caches_before;
        long peak_sampled_kb = 0;
        std::thread sampler([&] {
            auto next_cache_sample = Clock::now();
            while (running) {
                const Usage now = usage_of(viewer.pid());
                peak.threads = std::max(peak.threads, now.threads);
                peak.resident_kb = std::max(peak.resident_kb, now.resident_kb);
                if (Clock::now() >= next_cache_sample) {
                    const CacheBytes caches = cache_bytes(port);
                    const long resident_kb = usage_of(viewer.pid()).resident_kb;
                    if (resident_kb > peak_sampled_kb) {
                        peak_sampled_kb = resident_kb;
                        caches_at_peak = caches;
                    }
                    next_cache_sample = Clock::now() + CACHE_SAMPLE_INTERVAL;
                }
                std::this_thread::sleep_for(100ms);
            }
        });
        const auto start = Clock::now();
        const auto deadline = start + LOAD_DURATION;
        std::vector<std::thread> clients;
        for (int i = 0; i < SELECTING_CLIENTS; ++i) {
            clients.emplace_back([&, i] {
                std::mt19937 random(static_cast<unsigned>(i));
                std::string event;
                int step = 0;
                run_client(
                    port, deadline,
                    [&]() -> std::string {
                        // A pick, its shaking map, then the velocity of a few of the event's stations (drawn
                        // from their analyses), as a user looks at an event.
                        const int turn = step++ % (2 + STATION_CHANGES_PER_PICK);
                        if (turn == 1) {
                            return test_support::raw_post_request(
                                port, "/_web/binding/update_shakemap", "application/json",
                                R"({"inputs":[")" + event +
                                    R"(",0],"states":[],"triggered":"shake-dropdown.value"})");
                        }
                        if (turn > 1) {
                            return test_support::raw_post_request(
                                port, "/_web/binding/update_dashboard", "application/json",
                                R"({"inputs":[")" + event + R"(",)" +
                                    std::to_string(random() % STATIONS_LOOKED_AT) +
                                    R"(,"velocity","file","as-recorded",null],"states":[],"triggered":"station-dropdown.value"})");
                        }
                        event = events[random() % events.size()];
                        return test_support::raw_post_request(
                            port, "/_web/binding/select_event", "application/json",
                            R"({"inputs":[")" + event +
                                R"("],"states":[],"triggered":"event-dropdown.value"})");
                    },
                    0ms, selects);
            });
        }
        for (int i = 0; i < POLLING_CLIENTS; ++i) {
            clients.emplace_back([&, i] {
                run_client(
                    port, deadline,
                    [&] {
                        return test_support::raw_get_request(port,
                                                             "/load-progress/" + events[i % events.size()]);
                    },
                    std::chrono::duration_cast<std::chrono::milliseconds>(POLL_INTERVAL), polls);
            });
        }
        for (int i = 0; i < RELOADING_CLIENTS; ++i) {
            clients.emplace_back([&] {
                std::size_t next_file = 0;
                run_client(
                    port, deadline,
                    [&] { return test_support::raw_get_request(port, files[next_file++ % files.size()]); },
                    next_file % files.size() == 0
                        ? std::chrono::duration_cast<std::chrono::milliseconds>(RELOAD_PAUSE)
                        : 0ms,
                    reloads);
            });
        }
        for (auto& client : clients) client.join();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        running = false;
        sampler.join();
        std::this_thread::sleep_for(SETTLE_TIME);
        const Usage after = usage_of(viewer.pid());
        const CacheBytes caches_after = cache_bytes(port);

        const auto report = [&](const char* kind, Tally& tally) {
            state.counters[std::string(kind) + "_per_s"] =
                static_cast<double>(tally.latencies_ms.size()) / elapsed;
            state.counters[std::string(kind) + "_p50_ms"] = percentile(tally.latencies_ms, 0.50);
            state.counters[std::string(kind) + "_p95_ms"] = percentile(tally.latencies_ms, 0.95);
        };
        report("select", selects);
        report("poll", polls);
        report("reload", reloads);
        state.counters["error_replies"] = static_cast<double>(selects.errors + polls.errors + reloads.errors);
        state.counters["failed_connections"] = static_cast<double>(
            selects.failed_connections + polls.failed_connections + reloads.failed_connections);
        state.counters["threads_before"] = static_cast<double>(before.threads);
        state.counters["threads_peak"] = static_cast<double>(peak.threads);
        state.counters["threads_after"] = static_cast<double>(after.threads);
        state.counters["rss_MB_before"] = before.resident_kb / 1024.0;
        state.counters["rss_MB_peak"] = peak.resident_kb / 1024.0;
        state.counters["rss_MB_after"] = after.resident_kb / 1024.0;
        state.counters["rss_MB_kept"] = (after.resident_kb - before.resident_kb) / 1024.0;
        const auto report_caches = [&](const std::string& moment, const CacheBytes& caches,
                                       long resident_kb) {
            state.counters["cache_MB_" + moment] = caches.total() / MIB;
            state.counters["cache_events_MB_" + moment] = caches.events / MIB;
            state.counters["cache_analyses_MB_" + moment] = caches.station_analyses / MIB;
            state.counters["cache_images_MB_" + moment] = caches.shake_images / MIB;
            state.counters["rss_beyond_caches_MB_" + moment] = resident_kb / 1024.0 - caches.total() / MIB;
        };
        report_caches("before", caches_before, before.resident_kb);
        report_caches("peak", caches_at_peak, peak_sampled_kb);
        report_caches("after", caches_after, after.resident_kb);
        if (!viewer.running()) state.SkipWithError("the viewer ended under load");
    }
}

BENCHMARK(ManyPagesAtOnce)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One small reply (a progress poll) on a connection kept open, as browsers do, or on a fresh one.
void ProgressPoll(benchmark::State& state, bool kept_alive) {
    static Viewer viewer;
    const std::string request =
        test_support::raw_get_request(viewer.port(), "/load-progress/" + viewer.events()[0]);
    auto connection = std::make_unique<test_support::RawConnection>(viewer.port());
    for (auto _ : state) {
        if (!kept_alive) connection = std::make_unique<test_support::RawConnection>(viewer.port());
        const auto reply = connection->send(request) ? connection->read_reply(REPLY_TIMEOUT) : std::nullopt;
        if (!reply || reply->status != 200) {
            state.SkipWithError("the poll failed");
            return;
        }
        // The server ends a kept-alive connection after a number of requests; start the next one.
        if (reply->header("connection") == "close")
            connection = std::make_unique<test_support::RawConnection>(viewer.port());
    }
}

// A station change as the page makes it: the figure binding for the active event and another station,
// on a connection kept open (the event is in memory after the first pick).
void StationChangeKeptAlive(benchmark::State& state) {
    static Viewer viewer;
    const int port = viewer.port();
    const std::string& event = viewer.events()[0];
    auto connection = std::make_unique<test_support::RawConnection>(port);
    const auto call = [&](const std::string& request) {
        auto reply = connection->send(request) ? connection->read_reply(REPLY_TIMEOUT) : std::nullopt;
        if (reply && reply->header("connection") == "close")
            connection = std::make_unique<test_support::RawConnection>(port);
        return reply && reply->status == 200;
    };
    if (!call(test_support::raw_post_request(
            port, "/_web/binding/select_event", "application/json",
            R"({"inputs":[")" + event + R"("],"states":[],"triggered":"event-dropdown.value"})"))) {
        state.SkipWithError("the pick failed");
        return;
    }
    int station = 0;
    for (auto _ : state) {
        const std::string request = test_support::raw_post_request(
            port, "/_web/binding/update_dashboard", "application/json",
            R"({"inputs":[")" + event + R"(",)" + std::to_string(station++ % 2) +
                R"(,"acceleration","file","as-recorded",null],"states":[],"triggered":"station-dropdown.value"})");
        if (!call(request)) {
            state.SkipWithError("the station change failed");
            return;
        }
    }
}

BENCHMARK(StationChangeKeptAlive)->Unit(benchmark::kMillisecond)->Iterations(50);

BENCHMARK_CAPTURE(ProgressPoll, kept_alive, true)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_CAPTURE(ProgressPoll, fresh_connection, false)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
