#include "data_service/station_tables.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "common/text.h"
#include "data_service/numeric_table.h"

namespace data_service {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view TABLE_ENDING = ".txt";
constexpr std::string_view SPECTRUM_SUFFIX = "_SA";
constexpr std::size_t RECORD_COLUMNS = 3;
constexpr std::size_t SPECTRUM_COLUMNS = 4;
// Parsing is bound by one core per table; two threads halve a load on the target machines without
// starving the requests served beside it.
constexpr unsigned MAX_PARSE_THREADS = 2;

// Column `first + i` of a row-major table becomes row i, sized exactly.
ComponentRows to_component_rows(const NumericTable& table, std::size_t first) {
    const std::size_t rows = table.rows();
    ComponentRows out;
    for (std::size_t component = 0; component < out.size(); ++component) {
        auto& values = out[component];
        values.reserve(rows);
        const double* source = table.values.data() + first + component;
        for (std::size_t r = 0; r < rows; ++r) values.push_back(source[r * table.columns]);
    }
    return out;
}

NumericTable read_station_table(const fs::path& file) {
    try {
        return read_numeric_table(file);
    } catch (const viewer::Error& error) {
        throw UnreadableStationFile(error.what(), file);
    }
}

bool holds_bytes(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return !error && size > 0;
}

StationTables read_station(const StationFiles& files) {
    StationTables result;
    const NumericTable record = read_station_table(files.record);
    const NumericTable spectrum = read_station_table(files.spectrum);
    if (record.columns != RECORD_COLUMNS || spectrum.columns != SPECTRUM_COLUMNS) {
        if (record.columns != RECORD_COLUMNS && holds_bytes(files.record))
            result.misfits.push_back(files.record);
        if (spectrum.columns != SPECTRUM_COLUMNS && holds_bytes(files.spectrum))
            result.misfits.push_back(files.spectrum);
        return result;
    }
    result.complete = true;
    result.record = to_component_rows(record, 0);
    result.periods.reserve(spectrum.rows());
    for (std::size_t r = 0; r < spectrum.rows(); ++r)
        result.periods.push_back(spectrum.values[r * SPECTRUM_COLUMNS]);
    result.spectrum = to_component_rows(spectrum, 1);
    return result;
}

}  // namespace

std::vector<fs::path> station_record_files(const fs::path& stations_folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(stations_folder)) return files;
    for (const auto& entry : fs::directory_iterator(stations_folder)) {
        const std::string name = entry.path().filename().string();
        if (!viewer::ends_with_ignoring_case(name, TABLE_ENDING)) continue;
        if (entry.path().stem().string().ends_with(SPECTRUM_SUFFIX)) continue;
        if (!entry.is_regular_file()) continue;
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        const std::string x = a.filename().string();
        const std::string y = b.filename().string();
        if (viewer::less_in_lower_case(x, y)) return true;
        if (viewer::less_in_lower_case(y, x)) return false;
        return x < y;  // names equal but for case keep a fixed order
    });
    return files;
}

fs::path spectrum_file_for(const fs::path& record_file) {
    return record_file.parent_path() /
           (record_file.stem().string() + std::string(SPECTRUM_SUFFIX) + std::string(TABLE_ENDING));
}

std::vector<StationTables> read_station_tables(const std::vector<StationFiles>& files) {
    std::vector<StationTables> tables(files.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> first_failure{files.size()};
    auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            if (i > first_failure.load()) continue;
            try {
                tables[i] = read_station(files[i]);
            } catch (...) {
                tables[i].error = std::current_exception();
                std::size_t seen = first_failure.load();
                while (i < seen && !first_failure.compare_exchange_weak(seen, i)) {
                }
            }
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto helpers = std::min<std::size_t>({MAX_PARSE_THREADS, cores, files.size()});
    std::vector<std::jthread> threads;
    for (std::size_t t = 1; t < helpers; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // without another thread the calling one reads every station itself
        }
    }
    work();
    threads.clear();
    return tables;
}

}  // namespace data_service
