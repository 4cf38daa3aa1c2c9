#include "analysis/site_response_records.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include "common/event_id.h"
#include "data_service/disk_cache.h"
#include "data_service/download_record.h"
#include "data_service/event_loader.h"
#include "data_service/event_sheet.h"
#include "data_service/station_tables.h"
#include "xlsx/workbook.h"

namespace analysis {
namespace {

namespace fs = std::filesystem;

constexpr const char* SAMPLING_INTERVAL_LABEL = "Sampling interval (s)";
// The work is one record's parse and three transforms each: bound by the processor, so the cores the
// machine has, and no more than a page's request should take beside the others.
constexpr unsigned MAX_WORKER_THREADS = 2;

// One station of one event whose record is to be read and transformed.
struct PendingRecord {
    std::string station;
    std::string event_id;
    data_service::StationFiles files;
    double dt_s = 0.0;
};

// Whether the cached folder holds the whole event, as the page decides when it loads one: by the record
// of the finished download, or, for a folder without a record, by loading it (which then records it).
bool whole_cached_event(const fs::path& folder, const fs::path& workbook_path) {
    const data_service::DownloadRecord record = data_service::read_download_record(folder);
    switch (record.kind) {
        case data_service::DownloadRecord::Kind::Listed:
            return record.matches(folder);
        case data_service::DownloadRecord::Kind::Unlisted:
            return true;
        case data_service::DownloadRecord::Kind::Unreadable:
            return false;
        case data_service::DownloadRecord::Kind::Absent:
            break;
    }
    const auto event = data_service::load_event(folder, workbook_path);
    return data_service::holds_whole_event(folder, *event);
}

// The stations of one cached event that the event's load would take, with their files and sampling.
void pending_records_of(const std::string& event_id, const fs::path& folder,
                        const data_service::EventSheet& sheet,
                        const std::optional<std::set<std::string>>& stations,
                        std::vector<PendingRecord>& pending) {
    for (const fs::path& record_file :
         data_service::station_record_files(folder / data_service::STATIONS_FOLDER)) {
        std::string code = record_file.stem().string();
        if (stations && !stations->contains(code)) continue;
        const std::size_t row = sheet.station_row(code);
        if (row == 0) continue;
        fs::path spectrum_file = data_service::spectrum_file_for(record_file);
        if (!fs::is_regular_file(spectrum_file)) continue;
        const double dt_s = sheet.real(row, SAMPLING_INTERVAL_LABEL);
        pending.push_back({std::move(code), event_id, {record_file, std::move(spectrum_file)}, dt_s});
    }
}

std::vector<PendingRecord> pending_records(const fs::path& cache_root,
                                           const std::optional<std::set<std::string>>& stations) {
    std::vector<PendingRecord> pending;
    const std::vector<std::string> events = data_service::list_cached_events(cache_root);
    if (events.empty()) return pending;
    const fs::path workbook_path = data_service::cached_workbook_path(cache_root);
    const xlsx::Workbook workbook = xlsx::Workbook::open_file(workbook_path);
    for (const std::string& event_id : events) {
        const fs::path folder = data_service::cached_event_paths(event_id, cache_root).folder;
        // An event that cannot be read (no sheet, a damaged sheet or file) is passed over, as the page
        // cannot show it either; the station's other events still make its estimate.
        try {
            if (!workbook.has_sheet(event_id) || !whole_cached_event(folder, workbook_path)) continue;
            const data_service::EventSheet sheet(workbook.sheet(event_id));
            std::vector<PendingRecord> of_event;
            pending_records_of(event_id, folder, sheet, stations, of_event);
            std::move(of_event.begin(), of_event.end(), std::back_inserter(pending));
        } catch (const std::exception&) {
            continue;
        }
    }
    return pending;
}

// The smoothed components of a pending record; none when its tables cannot be read or are incomplete.
std::optional<ground_motion::SmoothedComponents> computed_components(const PendingRecord& pending) {
    try {
        std::vector<data_service::StationTables> tables = data_service::read_station_tables({pending.files});
        const data_service::StationTables& station = tables.front();
        if (station.error || !station.complete) return std::nullopt;
        return ground_motion::smoothed_components(station.record[0], station.record[1], station.record[2],
                                                  pending.dt_s);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string origin_time_of(const std::string& event_id) {
    if (!viewer::is_event_identifier(event_id)) return event_id;
    // YYYY-MM-DD_hh-mm-ss_UTC → YYYY-MM-DDThh:mm:ssZ
    return event_id.substr(0, 10) + "T" + event_id.substr(11, 2) + ":" + event_id.substr(14, 2) + ":" +
           event_id.substr(17, 2) + "Z";
}

std::map<std::string, std::vector<StationHvRecord>> hv_records_from_cache(
    const fs::path& cache_root, const std::optional<std::set<std::string>>& stations) {
    const std::vector<PendingRecord> pending = pending_records(cache_root, stations);
    std::vector<std::optional<ground_motion::SmoothedComponents>> computed(pending.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next.fetch_add(1); i < pending.size(); i = next.fetch_add(1))
            computed[i] = computed_components(pending[i]);
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t helpers = std::min<std::size_t>({MAX_WORKER_THREADS, cores, pending.size()});
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 1; t < helpers; ++t) {
            try {
                threads.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // the calling thread does the rest itself
            }
        }
        work();
    }

    std::map<std::string, std::vector<StationHvRecord>> records;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (!computed[i]) continue;
        records[pending[i].station].push_back(
            {pending[i].event_id, origin_time_of(pending[i].event_id), std::move(*computed[i])});
    }
    for (auto& [station, list] : records) {
        std::sort(list.begin(), list.end(),
                  [](const StationHvRecord& a, const StationHvRecord& b) { return a.event_id < b.event_id; });
    }
    return records;
}

std::vector<StationHvRecord> station_hv_records_from_cache(const fs::path& cache_root,
                                                           const std::string& station) {
    auto records = hv_records_from_cache(cache_root, std::set<std::string>{station});
    const auto found = records.find(station);
    return found == records.end() ? std::vector<StationHvRecord>{} : std::move(found->second);
}

}  // namespace analysis
