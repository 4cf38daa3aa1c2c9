// Loading a cached event of 25 stations (about 10 MB of text) and parsing its numeric tables.
// Targets: the whole load under 100 ms, table parsing at 300 MB/s or more, and the loaded event taking
// no more than 1.2 times the memory of its arrays.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <xlsxwriter.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "data_service/catalogue.h"
#include "data_service/event_loader.h"
#include "data_service/numeric_table.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"

// Bytes held through operator new at this moment, counted as the allocator hands them out (its
// rounding included), so the memory test sees exactly what the loaded event keeps.
std::atomic<std::int64_t> live_heap_bytes{0};

// Both replaced operator new forms come here. A zero-size request is raised to one byte because
// malloc(0) may return null, which would be taken for exhausted memory, while operator new has to
// return a distinct block.
void* counted_allocation(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    // The size added is the block's usable size, which can exceed the request. It can be read
    // again from the pointer alone, so a release subtracts exactly what was added without a stored
    // header.
    live_heap_bytes += static_cast<std::int64_t>(malloc_usable_size(p));
    return p;
}

void counted_release(void* p) noexcept {
    if (p == nullptr) return;
    // The size has to be read before free, since the pointer may not be used afterwards.
    live_heap_bytes -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}

// Every form of new and delete replaced here goes through the same pair of functions, so the
// counter stays balanced whichever form a container uses. Memory that a C library takes straight
// from malloc is not counted.
void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* p) noexcept { counted_release(p); }
void operator delete[](void* p) noexcept { counted_release(p); }
void operator delete(void* p, std::size_t) noexcept { counted_release(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_release(p); }

namespace {

namespace fs = std::filesystem;

// This one string is the folder name, the sheet name and the key of the magnitude map, so all
// three agree. At 23 characters it fits Excel's limit of 31 for a sheet name.
constexpr const char* EVENT = "2024-05-20_01-02-03_UTC";
constexpr int STATIONS = 25;
constexpr int SAMPLES = 10000;  // 100 s at 0.01 s: about 400 kB of text a station
// This has to stay above 1, because spectrum_text divides by PERIODS - 1.
constexpr int PERIODS = 100;
constexpr double DT = 0.01;

std::string record_text(std::mt19937_64& random) {
    std::normal_distribution<double> noise(0.0, 0.01);
    std::string text = "# EW NS UD (g)\n";
    char line[96];
    for (int k = 0; k < SAMPLES; ++k) {
        // The amplitude decays from 1 at k = 0 to about 0.37 at k = 3000 and 0.04 at the last
        // sample, so the numbers cover several exponents.
        const double envelope = std::exp(-static_cast<double>(k) / 3000.0);
        std::snprintf(line, sizeof line, "%.6e %.6e %.6e\n", envelope * noise(random),
                      envelope * noise(random), envelope * noise(random));
        text += line;
    }
    return text;
}

std::string spectrum_text(std::mt19937_64& random) {
    std::uniform_real_distribution<double> value(0.001, 0.5);
    std::string text = "# T(s) EW NS UD (g)\n";
    char line[96];
    for (int i = 0; i < PERIODS; ++i) {
        // Periods are spaced evenly in logarithm from 0.01 to 10: i = 0 gives 0.01, i = 33 gives
        // 0.1 and i = 99 gives 10. The cast keeps the division from being an integer one, which
        // would give 0 for every i but the last.
        const double period = 0.01 * std::pow(1000.0, static_cast<double>(i) / (PERIODS - 1));
        std::snprintf(line, sizeof line, "%.4f %.6e %.6e %.6e\n", period, value(random), value(random),
                      value(random));
        text += line;
    }
    return text;
}

void write_file(const fs::path& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path.string());
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

const auto& LABELS = test_support::EVENT_SHEET_LABELS;

// A cached event: the Stations folder and a catalogue workbook with a readme sheet and the event's sheet.
struct CachedEvent {
    test_support::TempDir dir;
    fs::path folder;
    fs::path workbook;
    // Size of the record and spectrum texts together, without the workbook; the throughput is
    // computed from it.
    std::size_t text_bytes = 0;

    CachedEvent() {
        folder = dir / "events" / EVENT;
        workbook = dir / "catalogue.xlsx";
        fs::create_directories(folder / "Stations");
        // The fixed seed repeats the same values from run to run, while the stations still differ
        // because they draw from one advancing generator.
        std::mt19937_64 random(42);
        lxw_workbook* book = workbook_new(workbook.c_str());
        workbook_add_worksheet(book, "readme");
        lxw_worksheet* sheet = workbook_add_worksheet(book, EVENT);
        for (lxw_col_t c = 0; c < std::size(LABELS); ++c)
            worksheet_write_string(sheet, 0, c, LABELS[c], nullptr);
        for (int s = 0; s < STATIONS; ++s) {
            // Codes run from S100 to S124. Each one links a sheet row to its two files, such as
            // S100.txt and S100_SA.txt.
            std::string code = "S";
            code += std::to_string(100 + s);
            const std::string record = record_text(random);
            const std::string spectrum = spectrum_text(random);
            write_file(folder / "Stations" / (code + ".txt"), record);
            write_file(folder / "Stations" / (code + "_SA.txt"), spectrum);
            text_bytes += record.size() + spectrum.size();
            // Row 0 holds the labels, so station s = 0 goes to row 1 and s = 24 to row 25.
            const auto row = static_cast<lxw_row_t>(s + 1);
            worksheet_write_string(sheet, row, 0, code.c_str(), nullptr);
            // These 17 values fill columns 1 to 17, after the code in column 0, and their order
            // has to follow LABELS.
            const double values[] = {40.8 + 0.01 * s,
                                     14.1 + 0.01 * s,
                                     2.0 + s,
                                     DT,
                                     12.0 + s,
                                     11.0,
                                     6.0,
                                     30.0,
                                     28.0,
                                     15.0,
                                     8.0,
                                     7.0,
                                     3.0,
                                     3.4,
                                     2.1,
                                     40.82,
                                     14.14};
            for (lxw_col_t c = 0; c < std::size(values); ++c) {
                worksheet_write_number(sheet, row, c + 1, values[c], nullptr);
            }
        }
        // Closing is what writes the workbook to disk, and it also frees the book, so neither book
        // nor sheet may be used after this.
        if (workbook_close(book) != LXW_NO_ERROR) throw std::runtime_error("cannot write the workbook");
    }
};

// The event is built on the first call and shared by the benchmarks that load it. They call this
// before their loops, which keeps the building out of the measured time.
const CachedEvent& cached_event() {
    static const CachedEvent event;
    return event;
}

// Counts elements in use, not capacity, so spare room in a vector shows up as overhead in the
// memory ratio. A station with 10,000 times, 3 x 10,000 record values, 100 periods and 3 x 100
// spectrum values has 40,400 doubles, or 323,200 bytes.
std::size_t array_bytes(const data_service::Event& event) {
    std::size_t values = 0;
    for (std::size_t i = 0; i < event.stations.size(); ++i) {
        values += event.times[i].size() + event.periods[i].size();
        for (const auto& row : event.records[i]) values += row.size();
        for (const auto& row : event.spectra[i]) values += row.size();
    }
    return values * sizeof(double);
}

void BM_LoadCachedEvent(benchmark::State& state) {
    const CachedEvent& event = cached_event();
    const data_service::EventMagnitudes magnitudes = {{EVENT, 3.4}};
    std::size_t arrays = 0;
    for (auto _ : state) {
        // The loaded event goes out of scope at the end of each pass, so its destruction is part
        // of the measured time.
        auto loaded = data_service::load_event(event.folder, event.workbook, &magnitudes);
        arrays = array_bytes(*loaded);
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * event.text_bytes));
    state.counters["text_MB"] = static_cast<double>(event.text_bytes) / 1e6;
    state.counters["arrays_MB"] = static_cast<double>(arrays) / 1e6;
}
// Real time is the figure against the target; the CPU column counts both parsing threads.
BENCHMARK(BM_LoadCachedEvent)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Heap held by one loaded event once the load has returned, against the bytes of its arrays.
void BM_LoadedEventMemory(benchmark::State& state) {
    // The shared event has to exist before the counter is first read, or its own allocations would
    // count as held by the load.
    const CachedEvent& event = cached_event();
    const data_service::EventMagnitudes magnitudes = {{EVENT, 3.4}};
    double ratio = 0.0;
    for (auto _ : state) {
        const std::int64_t before = live_heap_bytes.load();
        auto loaded = data_service::load_event(event.folder, event.workbook, &magnitudes);
        // Read while the loaded event is still alive. Temporaries already released by the load
        // cancel out, leaving what is still held.
        const std::int64_t held = live_heap_bytes.load() - before;
        ratio = static_cast<double>(held) / static_cast<double>(array_bytes(*loaded));
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["held_over_arrays"] = ratio;
}
// The result is a ratio, not a time, so three passes are enough; the counter shows the last one.
BENCHMARK(BM_LoadedEventMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ParseNumericTable(benchmark::State& state) {
    std::mt19937_64 random(7);
    // Whole records are joined until the text reaches ten million bytes, so the header line
    // starting with # recurs between the rows. Parsing works from this string, and no bench.txt is
    // created.
    std::string text;
    while (text.size() < 10'000'000) text += record_text(random);
    for (auto _ : state) {
        auto table = data_service::parse_numeric_table(text, "bench.txt");
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseNumericTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
