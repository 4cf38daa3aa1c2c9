// One large station file fetched into the disk cache from an independent local server: the body
// streams to its temporary file, so the viewer's peak memory must not grow with the file's size.
// Prints the throughput and the growth of the peak resident set over the download.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "data_service/event_download.h"
#include "support/static_http_server.h"
#include "support/temp_dir.h"

namespace {

constexpr std::size_t FILE_BYTES = std::size_t{300} << 20;
constexpr std::size_t WRITE_PIECE_BYTES = std::size_t{1} << 20;

long peak_resident_kilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // kilobytes on Linux
}

// A 300 MB text table, written piece by piece so that making it does not raise the peak itself.
struct LargeFile {
    test_support::TempDir database;
    LargeFile() {
        std::ofstream out(database / "big.txt", std::ios::binary);
        std::string piece;
        while (piece.size() < WRITE_PIECE_BYTES) piece += "0.000123 -0.000456 0.000789\n";
        piece.resize(WRITE_PIECE_BYTES);
        for (std::size_t written = 0; written < FILE_BYTES; written += piece.size())
            out.write(piece.data(), piece.size());
    }
};

void BM_DownloadLargeFile(benchmark::State& state) {
    static LargeFile file;
    test_support::StaticHttpServer server(file.database.path());
    test_support::TempDir cache;
    const auto destination = cache / "Stations" / "big.txt";
    long growth = 0;
    for (auto _ : state) {
        std::filesystem::remove(destination);
        const long before = peak_resident_kilobytes();
        data_service::download_file(server.base_url() + "big.txt", destination);
        growth = std::max(growth, peak_resident_kilobytes() - before);
        if (std::filesystem::file_size(destination) != FILE_BYTES) throw std::runtime_error("short download");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FILE_BYTES));
    state.counters["peak_rss_growth_kB"] = static_cast<double>(growth);
}
BENCHMARK(BM_DownloadLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
