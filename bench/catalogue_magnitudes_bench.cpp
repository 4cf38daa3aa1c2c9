// Reading the duration magnitudes of a catalogue of 100 event sheets, as the start-up does once.
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "data_service/catalogue.h"
#include "support/temp_dir.h"

namespace {

// The benchmark also expects this many magnitudes back: the workbook holds 101 sheets, and the
// readme must not count as an event.
constexpr int EVENT_SHEETS = 100;
constexpr int STATIONS_PER_EVENT = 25;

constexpr const char* LABELS[] = {
    "Station",
    "Lat. Sta.",
    "Long. Sta.",
    "Epicentral Distance (km)",
    "Sampling interval (s)",
    "PGA EW (cm/s^2)",
    "PGA NS (cm/s^2)",
    "PGA UD (cm/s^2)",
    "Sa(0.3 s) EW (cm/s^2)",
    "Sa(0.3 s) NS (cm/s^2)",
    "Sa(0.3 s) UD (cm/s^2)",
    "Sa(1 s) EW (cm/s^2)",
    "Sa(1 s) NS (cm/s^2)",
    "Sa(1 s) UD (cm/s^2)",
    "Duration Magnitude",
    "Depth (km)",
    "Lat. Epi.",
    "Long. Epi.",
    "Date",
};
// Zero-based position of "Duration Magnitude" in LABELS; it has to move with that entry, or the
// magnitudes land under another heading.
constexpr int MAGNITUDE_COLUMN = 14;

// A catalogue shaped like the real one: a readme sheet, then one sheet per event with a row per station.
void write_catalogue(const std::filesystem::path& path) {
    lxw_workbook* workbook = workbook_new(path.c_str());
    if (workbook == nullptr) throw std::runtime_error("cannot create " + path.string());
    lxw_worksheet* readme = workbook_add_worksheet(workbook, "readme");
    worksheet_write_string(readme, 0, 0, "Largest-magnitude events of the area, one sheet per event.",
                           nullptr);
    for (int event = 0; event < EVENT_SHEETS; ++event) {
        char name[32];
        // Event 75 becomes 2024-05-20_00-01-15_UTC. Names stay distinct up to 3600 events, and
        // their 23 characters fit Excel's limit of 31 for a sheet name.
        std::snprintf(name, sizeof name, "2024-05-20_00-%02d-%02d_UTC", event / 60, event % 60);
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, name);
        lxw_col_t column = 0;
        for (const char* label : LABELS) worksheet_write_string(sheet, 0, column++, label, nullptr);
        for (int station = 0; station < STATIONS_PER_EVENT; ++station) {
            const auto row = static_cast<lxw_row_t>(station + 1);
            const std::string code = "ST" + std::to_string(station);
            worksheet_write_string(sheet, row, 0, code.c_str(), nullptr);
            for (lxw_col_t c = 1; c < std::size(LABELS) - 1; ++c) {
                // The magnitude depends on the event alone, so its station rows agree: 2.00 for
                // event 0, 2.99 for event 99. Other cells vary by row and column, such as 0.025
                // for station 4 in column 5.
                const double value = c == MAGNITUDE_COLUMN ? 2.0 + event * 0.01 : 0.001 * (station + 1) * c;
                worksheet_write_number(sheet, row, c, value, nullptr);
            }
            worksheet_write_string(sheet, row, std::size(LABELS) - 1, "2024-05-20", nullptr);
        }
    }
    // libxlsxwriter assembles the file only on closing, which also frees the workbook and its
    // sheets.
    if (workbook_close(workbook) != LXW_NO_ERROR) throw std::runtime_error("cannot write " + path.string());
}

void BM_CatalogueEventMagnitudes(benchmark::State& state) {
    test_support::TempDir folder;
    const auto path = folder / "catalogue.xlsx";
    // Written before the loop, so the timings cover reading alone.
    write_catalogue(path);
    std::size_t events = 0;
    for (auto _ : state) {
        const auto magnitudes = data_service::catalogue_event_magnitudes(path);
        events = magnitudes.size();
        benchmark::DoNotOptimize(magnitudes.data());
    }
    // A reader that skipped sheets would look fast, so a wrong count in the last iteration turns
    // the run into an error.
    if (events != EVENT_SHEETS) state.SkipWithError("not every event sheet was read");
    state.counters["sheets"] = static_cast<double>(events);
    state.counters["file_kB"] = static_cast<double>(std::filesystem::file_size(path)) / 1024.0;
}
BENCHMARK(BM_CatalogueEventMagnitudes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
