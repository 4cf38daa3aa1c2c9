// Building the event package of a large event: every file streamed through deflate into a ZIP written
// under a temporary name. Measured on event folders of 10 MB and 50 MB (station text, waveform text
// and shaking-map images that do not compress), with Python's zipfile (ZIP_DEFLATED, level 6) packing
// the same folder in the same run; the ratio of the medians is printed at the end. Peak memory is the
// growth of the resident set while one package is written, which must not follow the package size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "event_package/package_entries.h"
#include "event_package/zip_writer.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* EVENT = "2025-06-01_10-20-30_UTC";
// Sizes are decimal, so the argument 10 means 10,000,000 bytes.
constexpr std::int64_t MEGABYTE = 1000 * 1000;
constexpr std::size_t STATION_BYTES = 400 * 1000;
constexpr std::size_t MAP_BYTES = 300 * 1000;
// A fifth of a real event's bytes are images.
constexpr int TEXT_FILES_PER_IMAGE = 5;

// Takes the folder, event name, workbook and target in that order, and prints the seconds and the
// memory growth in bytes. The clock starts after the walk and the sort, so only writing the
// archive is timed. Linux gives ru_maxrss in kilobytes, hence the factor 1024.
const char* const PYTHON_ZIP = R"(
import os, sys, time, zipfile, resource
folder, event, workbook, target = sys.argv[1:5]
files = []
for root, dirs, names in os.walk(folder):
    for name in names:
        path = os.path.join(root, name)
        files.append((os.path.relpath(path, folder).split(os.sep), path))
files.sort(key=lambda f: [s.lower() for s in f[0]])
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
    for segments, path in files:
        archive.write(path, event + "/" + "/".join(segments))
    archive.write(workbook, "1_Earthquakes/" + os.path.basename(workbook))
elapsed = time.perf_counter() - start
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(elapsed, (after - before) * 1024)
)";

// Whole lines are added until the size is reached, so the result can exceed it by part of a line.
// The envelope restarts every 10,000 samples, which keeps a longer text from fading towards zero.
std::string station_text(std::mt19937_64& random, std::size_t bytes) {
    std::normal_distribution<double> noise(0.0, 0.01);
    std::string text = "# EW NS UD (g)\n";
    char line[96];
    for (std::size_t k = 0; text.size() < bytes; ++k) {
        const double envelope = std::exp(-static_cast<double>(k % 10000) / 3000.0);
        std::snprintf(line, sizeof line, "%.6e %.6e %.6e\n", envelope * noise(random),
                      envelope * noise(random), envelope * noise(random));
        text += line;
    }
    return text;
}

// Each byte is the low byte of a fresh random number, which leaves deflate nothing to shrink. The
// result has no image format; only its size and randomness matter here.
std::string image_bytes(std::mt19937_64& random, std::size_t bytes) {
    std::string data(bytes, '\0');
    for (char& c : data) c = static_cast<char>(random());
    return data;
}

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of this statement.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A cache with one event folder of about `megabytes` and the catalogue workbook.
struct EventCache {
    explicit EventCache(std::int64_t megabytes) {
        // Seeding with the size gives each size its own content, identical in every run.
        std::mt19937_64 random(megabytes);
        const fs::path event = folder();
        std::int64_t total = 0;
        // Files are added until the total reaches the target, so the last one may overshoot it.
        // For 10 MB that takes 26 files, S000 to S025: 22 texts and 4 images.
        for (int i = 0; total < megabytes * MEGABYTE; ++i) {
            char code[16];
            std::snprintf(code, sizeof code, "S%03d", i);
            std::string bytes;
            fs::path path;
            // In each group of six, the last file is an image, three are station texts and two are
            // waveforms. The image test has to come first, because those indexes (5, 11, 17) are
            // odd and would otherwise become waveforms.
            if (i % (TEXT_FILES_PER_IMAGE + 1) == TEXT_FILES_PER_IMAGE) {
                bytes = image_bytes(random, MAP_BYTES);
                path = event / "Estimated_shaking" / (std::string("Shaking_map_") + code + ".jpg");
            } else if (i % 2 == 0) {
                bytes = station_text(random, STATION_BYTES);
                path = event / "Stations" / (std::string(code) + ".txt");
            } else {
                bytes = station_text(random, STATION_BYTES);
                path = event / "RAN_unprocessed_waveforms" / (std::string(code) + "_HNE.asc");
            }
            write_file(path, bytes);
            total += static_cast<std::int64_t>(bytes.size());
        }
        // The workbook is only packed, never opened as a spreadsheet, so random bytes will do. It
        // is left out of the total.
        write_file(workbook(), image_bytes(random, 20000));
        // Outside the loop this name is the member; inside it, the local string hides it.
        bytes = total;
    }
    fs::path folder() const { return dir / "events" / EVENT; }
    fs::path workbook() const {
        return dir / "catalogue" / "Orvala_Sendrin_2023-2026_largest_magnitude_events.xlsx";
    }
    // The constructor does not create the downloads folder, so BM_EventPackage creates it before
    // writing.
    fs::path package() const { return dir / "downloads" / (std::string(EVENT) + ".zip"); }

    test_support::TempDir dir;
    std::int64_t bytes = 0;
};

// Each size is generated once and kept, so both benchmarks pack the same folder. If building
// throws, the map entry stays null and the next call tries again.
EventCache& cache_of(std::int64_t megabytes) {
    static std::map<std::int64_t, std::unique_ptr<EventCache>> caches;
    auto& cache = caches[megabytes];
    if (!cache) cache = std::make_unique<EventCache>(megabytes);
    return *cache;
}

// The field has to include its colon and start the line. From "VmRSS:    5120 kB", stoll skips the
// spaces, stops at the unit and gives 5120. A field that is not found gives 0.
std::int64_t status_kilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::string(field).size()));
    }
    return 0;
}

// Resets the peak resident set to the current one (Linux), so the next peak belongs to the work after.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Keys join the packer and the size, such as "viewer/10"; main reads the times back under the same
// keys.
std::map<std::string, std::vector<double>> seconds_by_run;

void record(benchmark::State& state, const std::string& name, double seconds) {
    // The benchmarks are registered with UseManualTime, so this value is the time the library
    // reports for the pass.
    state.SetIterationTime(seconds);
    seconds_by_run[name + "/" + std::to_string(state.range(0))].push_back(seconds);
}

void BM_EventPackage(benchmark::State& state) {
    EventCache& cache = cache_of(state.range(0));
    fs::create_directories(cache.package().parent_path());
    double peak_growth = 0;
    for (auto _ : state) {
        // The peak is reset before the starting size is read. Otherwise an earlier high point,
        // such as from generating the folder, would be charged to this package.
        reset_peak_memory();
        const std::int64_t before = status_kilobytes("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        // Listing the entries happens inside the timed span together with the writing.
        event_package::write_zip_of_files(
            event_package::package_entries(EVENT, cache.folder(), cache.workbook()), cache.package());
        record(state, "viewer",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Read after the time has been recorded, so reading the status file is not timed. The
        // largest growth of the passes is kept, converted from kilobytes to bytes.
        peak_growth = std::max(peak_growth, static_cast<double>(status_kilobytes("VmHWM:") - before) * 1024);
    }
    state.SetBytesProcessed(state.iterations() * cache.bytes);
    state.counters["package_MB"] = static_cast<double>(fs::file_size(cache.package())) / MEGABYTE;
    state.counters["peak_rss_growth_MB"] = peak_growth / MEGABYTE;
}

void BM_PythonZipfile(benchmark::State& state) {
    EventCache& cache = cache_of(state.range(0));
    const fs::path target = cache.dir / "python.zip";
    double peak_growth = 0;
    for (auto _ : state) {
        // The arguments follow the order in which the script unpacks them. Starting the
        // interpreter costs no measured time, because the script times itself.
        test_support::ChildProcess python({"python3", "-c", PYTHON_ZIP, cache.folder().string(), EVENT,
                                           cache.workbook().string(), target.string()});
        if (python.wait(std::chrono::minutes(10)) != 0) throw std::runtime_error(python.standard_error());
        std::istringstream answer(python.standard_output());
        double seconds = 0;
        double growth = 0;
        // The script's output has the form "0.41 2097152". The second number is already in bytes,
        // so it is not multiplied by 1024 here.
        answer >> seconds >> growth;
        record(state, "python", seconds);
        peak_growth = std::max(peak_growth, growth);
    }
    state.SetBytesProcessed(state.iterations() * cache.bytes);
    state.counters["package_MB"] = static_cast<double>(fs::file_size(target)) / MEGABYTE;
    state.counters["peak_rss_growth_MB"] = peak_growth / MEGABYTE;
}

// The vector is taken by value, so sorting leaves the stored times in order. Five values give the
// third smallest, an even count gives the upper of the middle two, and none gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

// The sizes 10 and 50 have to match the list in main, which looks up the times by them.
BENCHMARK(BM_EventPackage)->Arg(10)->Arg(50)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonZipfile)->Arg(10)->Arg(50)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const char* size : {"10", "50"}) {
        // A run left out by a benchmark filter has no times; the lookup then adds an empty list,
        // whose median is 0.
        const double viewer = median(seconds_by_run[std::string("viewer/") + size]);
        const double python = median(seconds_by_run[std::string("python/") + size]);
        // The line is printed only when both packers ran, which also keeps the ratio from dividing
        // by zero. Medians of 0.2 s and 0.5 s print as 200 ms, 500 ms and 2.50x.
        if (viewer > 0 && python > 0) {
            std::printf("%s MB event: package %.0f ms, Python zipfile %.0f ms, %.2fx faster\n", size,
                        viewer * 1e3, python * 1e3, python / viewer);
        }
    }
    benchmark::Shutdown();
    return 0;
}
