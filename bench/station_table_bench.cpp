// Reading one station table on one core, against Python's numpy.loadtxt reading the same files in the
// same run: a long 3-column acceleration record of about 4 MB, a record of the length the network
// keeps (90 s at 200 samples a second) and a 100-period response spectrum, all in the layout of the
// database's station files ("%.6e"), and the record again in another exponent notation, "%.7E" with
// three-digit exponents ("1.2345678E-003", as some C libraries write); and a folder of station tables as
// another database writes them ("%.6e" with two blanks between columns whatever the sign, one comment
// line on top), read one after the other as a program reading a database does, in a process of its own
// for the side-by-side comparison, so that what one table leaves behind (memory given back, fresh memory
// taken) weighs on the next. Target: every table read at
// least 4 times as fast as numpy.loadtxt.
// Run through bench/station_table_bench.sh, which installs numpy (python3-numpy) first.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "data_service/numeric_table.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int LONG_RECORD_SAMPLES = 100'000;  // 500 s at 200 samples a second, about 4 MB
constexpr int RECORD_SAMPLES = 18'000;        // 90 s at 200 samples a second
constexpr int PERIODS = 100;
constexpr int FOLDER_TABLES = 24;             // tables of the folder read one after the other
constexpr int FOLDER_TABLE_SAMPLES = 12'000;  // 60 s at 200 samples a second
constexpr int REPEATS = 11;                   // rounds of the side-by-side comparison
// Shortest timed batch of reads of one file, so that a small file is not timed below the clock's grain.
constexpr double BATCH_SECONDS = 0.05;
// Debian's interpreter, which python3-numpy installs into (a python3 earlier on PATH may lack it).
constexpr const char* PYTHON = "/usr/bin/python3";

// How values are written: the printf format, whether the exponent gets a third digit, and whether
// columns are two blanks apart whatever the sign rather than lined up.
struct Notation {
    const char* format;
    bool three_digit_exponent;
    bool two_blanks = false;
};
constexpr Notation DATABASE_NOTATION{"%.6e", false};
constexpr Notation WIDE_EXPONENT_NOTATION{"%.7E", true};
constexpr Notation TWO_BLANKS_NOTATION{"%.6e", false, true};

// Values in the database's layout: two blanks before a value without a sign and one before a negative
// one, so that the columns line up (or two blanks before each).
void append_row(std::string& text, std::initializer_list<double> values,
                Notation notation = DATABASE_NOTATION) {
    char value_text[32];
    bool first = true;
    for (const double value : values) {
        std::snprintf(value_text, sizeof value_text, notation.format, value);
        if (!first) text += value < 0.0 && !notation.two_blanks ? " " : "  ";
        if (notation.three_digit_exponent) {
            const std::string_view written = value_text;
            const std::size_t digits = written.find_first_of("eE") + 2;  // past the letter and the sign
            text.append(written.substr(0, digits)).append(1, '0').append(written.substr(digits));
        } else {
            text += value_text;
        }
        first = false;
    }
    text += '\n';
}

std::string record_text(int samples, std::mt19937_64& random, Notation notation = DATABASE_NOTATION) {
    std::normal_distribution<double> noise(0.0, 0.05);
    std::string text = "# EW NS UD acceleration (g); station BNCH, sampling interval 0.005 s\n";
    for (int k = 0; k < samples; ++k) {
        const double t = k * 0.005;
        const double envelope = t / 8.0 * std::exp(1.0 - t / 8.0);  // rises, peaks at 8 s, decays
        append_row(text, {envelope * noise(random), envelope * noise(random), 0.6 * envelope * noise(random)},
                   notation);
    }
    return text;
}

std::string spectrum_text(std::mt19937_64& random) {
    std::uniform_real_distribution<double> amplification(0.5, 2.5);
    std::string text = "# period (s), Sa EW, Sa NS, Sa UD (g), 5% damped absolute acceleration\n";
    for (int i = 0; i < PERIODS; ++i) {
        const double period = 0.01 * std::pow(1000.0, static_cast<double>(i) / (PERIODS - 1));
        const double shape = 0.2 / (1.0 + period * period);
        append_row(text, {period, shape * amplification(random), shape * amplification(random),
                          0.6 * shape * amplification(random)});
    }
    return text;
}

// A table, or a folder whose tables are read one after the other as one read.
struct StationFile {
    const char* what;
    fs::path path;
    std::size_t bytes = 0;
};

std::vector<fs::path> tables_of(const StationFile& file) {
    if (!fs::is_directory(file.path)) return {file.path};
    std::vector<fs::path> tables;
    for (const auto& entry : fs::directory_iterator(file.path)) tables.push_back(entry.path());
    std::sort(tables.begin(), tables.end());
    return tables;
}

struct SharedInput {
    test_support::TempDir folder;
    std::vector<StationFile> files;
    SharedInput() {
        std::mt19937_64 random(12);
        const auto write = [&](const char* what, const char* name, const std::string& text) {
            const fs::path path = folder / name;
            test_support::write_text_file(path, text);
            files.push_back({what, path, text.size()});
        };
        write("long record", "LONG.txt", record_text(LONG_RECORD_SAMPLES, random));
        write("record", "BNCH.txt", record_text(RECORD_SAMPLES, random));
        write("spectrum", "BNCH_SA.txt", spectrum_text(random));
        write("record E-0dd", "BNCH_E.txt", record_text(RECORD_SAMPLES, random, WIDE_EXPONENT_NOTATION));
        const fs::path tables = folder / "two_blanks";
        fs::create_directories(tables);
        std::size_t bytes = 0;
        for (int k = 0; k < FOLDER_TABLES; ++k) {
            const std::string text = record_text(FOLDER_TABLE_SAMPLES, random, TWO_BLANKS_NOTATION);
            test_support::write_text_file(tables / ("ST" + std::to_string(k) + ".txt"), text);
            bytes += text.size();
        }
        files.push_back({"folder 2-blank", tables, bytes});
    }
};

SharedInput& input() {
    static SharedInput shared;
    return shared;
}

void BM_ReadStationTable(benchmark::State& state) {
    const StationFile& file = input().files.at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(file.what);
    const std::vector<fs::path> tables = tables_of(file);
    for (auto _ : state) {
        for (const fs::path& path : tables) {
            const auto table = data_service::read_numeric_table(path);
            benchmark::DoNotOptimize(table.values.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes));
}
BENCHMARK(BM_ReadStationTable)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

struct Timing {
    double wall_seconds = 0.0;
    double cpu_seconds = 0.0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double processor_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Time of one read, timed in a batch as the Python side does.
Timing time_reads(const StationFile& file) {
    using clock = std::chrono::steady_clock;
    const std::vector<fs::path> tables = tables_of(file);
    const auto read = [&] {
        for (const fs::path& path : tables)
            benchmark::DoNotOptimize(data_service::read_numeric_table(path).values.data());
    };
    const auto first = clock::now();
    read();
    const double once = std::chrono::duration<double>(clock::now() - first).count();
    const int batch = std::max(1, static_cast<int>(BATCH_SECONDS / std::max(once, 1e-9)));
    const auto start = clock::now();
    const double start_cpu = processor_seconds();
    for (int k = 0; k < batch; ++k) read();
    return {std::chrono::duration<double>(clock::now() - start).count() / batch,
            (processor_seconds() - start_cpu) / batch};
}

// The program's own path, to time a folder in a process of its own.
std::string program_path;
constexpr const char* TIME_TABLES_OPTION = "--time-tables";

// A folder is timed in a process of its own, as a program reading a database starts: in this one the
// benchmarks before have left the allocator holding freed memory, which hides what taking fresh memory
// for every table costs (it made such a program read at a third of the speed).
Timing time_ours(const StationFile& file) {
    if (!fs::is_directory(file.path)) return time_reads(file);
    const std::string command =
        "'" + program_path + "' " + TIME_TABLES_OPTION + " '" + file.path.string() + "'";
    Timing timing{};
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf %lf", &timing.wall_seconds, &timing.cpu_seconds) != 2) timing = {};
        pclose(pipe);
    }
    return timing;
}

// numpy.loadtxt's time of one read of each file, timed inside Python (no interpreter start-up); empty
// when Python with numpy does not answer.
std::vector<Timing> time_numpy() {
    const fs::path script = test_support::source_dir() / "bench" / "station_table_numpy.py";
    std::string command = std::string(PYTHON) + " '" + script.string() + "' 1";
    for (const StationFile& file : input().files) command += " '" + file.path.string() + "'";
    std::vector<Timing> numpy;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        Timing t;
        unsigned long rows = 0, columns = 0;
        while (std::fscanf(pipe, "%lf %lf %lu %lu", &t.wall_seconds, &t.cpu_seconds, &rows, &columns) == 4)
            numpy.push_back(t);
        pclose(pipe);
    }
    if (numpy.size() != input().files.size()) numpy.clear();
    return numpy;
}

// numpy.loadtxt on the same files, after the benchmarks above. The two sides take turns, a round at a
// time, so that both see the same load on a shared machine; each ratio is a round's, and the medians
// are printed. Processor time is printed beside wall-clock time: on a busy machine it is the steadier
// ratio.
void compare_with_numpy() {
    const std::size_t files = input().files.size();
    std::vector<std::vector<double>> ours_wall(files), ours_cpu(files), numpy_wall(files), numpy_cpu(files),
        wall_ratio(files), cpu_ratio(files);
    for (int round = 0; round < REPEATS; ++round) {
        const std::vector<Timing> numpy = time_numpy();
        if (numpy.empty()) {
            std::printf(
                "numpy comparison skipped: python3 with numpy did not answer (run "
                "bench/station_table_bench.sh)\n");
            return;
        }
        for (std::size_t i = 0; i < files; ++i) {
            const Timing ours = time_ours(input().files[i]);
            ours_wall[i].push_back(ours.wall_seconds);
            ours_cpu[i].push_back(ours.cpu_seconds);
            numpy_wall[i].push_back(numpy[i].wall_seconds);
            numpy_cpu[i].push_back(numpy[i].cpu_seconds);
            if (!(ours.wall_seconds > 0.0)) {
                std::printf("the timing of '%s' in a process of its own failed\n", input().files[i].what);
                return;
            }
            wall_ratio[i].push_back(numpy[i].wall_seconds / ours.wall_seconds);
            cpu_ratio[i].push_back(numpy[i].cpu_seconds / ours.cpu_seconds);
        }
    }
    std::printf("\nOne station table read from a file on one core, medians of %d rounds:\n", REPEATS);
    std::printf("  %-12s %10s %16s %16s %16s\n", "table", "size", "viewer MB/s", "numpy MB/s", "ratio");
    std::printf("  %-12s %10s %16s %16s %16s\n", "", "", "wall (cpu)", "wall (cpu)", "wall (cpu)");
    for (std::size_t i = 0; i < files; ++i) {
        const StationFile& file = input().files[i];
        const double mb = static_cast<double>(file.bytes) / 1e6;
        std::printf("  %-12s %7.2f MB %8.0f (%5.0f) %8.0f (%5.0f) %7.2fx (%5.2fx)\n", file.what, mb,
                    mb / median(ours_wall[i]), mb / median(ours_cpu[i]), mb / median(numpy_wall[i]),
                    mb / median(numpy_cpu[i]), median(wall_ratio[i]), median(cpu_ratio[i]));
    }
    std::printf("  target: every table at least 4x numpy.loadtxt\n");
}

}  // namespace

int main(int argc, char** argv) {
    program_path = fs::absolute(argv[0]).string();
    if (argc == 3 && std::string_view(argv[1]) == TIME_TABLES_OPTION) {
        const Timing timing = time_reads({"folder", argv[2], 0});
        std::printf("%.9f %.9f\n", timing.wall_seconds, timing.cpu_seconds);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    input();  // the files are written once, outside every measurement
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compare_with_numpy();
    return 0;
}
