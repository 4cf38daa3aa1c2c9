#include "data_service/event_loader.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/text.h"
#include "data_service/catalogue_summary.h"
#include "data_service/disk_cache.h"
#include "data_service/event_sheet.h"
#include "data_service/station_tables.h"
#include "imaging/image_file_check.h"
#include "xlsx/workbook.h"

namespace data_service {

namespace {

namespace fs = std::filesystem;

const std::vector<std::string_view> MAP_ENDINGS = {".jpg", ".jpeg", ".png"};

struct StationCandidate {
    std::string code;
    std::size_t row = 0;
};

bool is_map_image(std::string_view name) {
    return std::any_of(MAP_ENDINGS.begin(), MAP_ENDINGS.end(), [&](std::string_view ending) {
        return viewer::ends_with_ignoring_case(name, ending);
    });
}

std::vector<fs::path> shaking_maps(const fs::path& folder) {
    std::vector<fs::path> maps;
    if (!fs::is_directory(folder)) return maps;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (is_map_image(entry.path().filename().string()) && entry.is_regular_file())
            maps.push_back(entry.path());
    }
    std::sort(maps.begin(), maps.end(), [](const fs::path& a, const fs::path& b) {
        const std::string x = a.filename().string();
        const std::string y = b.filename().string();
        if (viewer::less_in_lower_case(x, y)) return true;
        if (viewer::less_in_lower_case(y, x)) return false;
        return x < y;
    });
    return maps;
}

std::vector<double> sample_times(std::size_t count, double dt) {
    std::vector<double> times;
    times.reserve(count);
    // Each time is a product, not a running sum, so long records carry no accumulated error.
    for (std::size_t k = 0; k < count; ++k) times.push_back(static_cast<double>(k) * dt);
    return times;
}

// The last name of the folder, also when the path ends in a separator.
std::string event_name_of(const fs::path& folder) {
    const fs::path name = folder.has_filename() ? folder.filename() : folder.parent_path().filename();
    return name.string();
}

}  // namespace

std::shared_ptr<const Event> load_event(const fs::path& folder, const fs::path& workbook_path,
                                        const EventMagnitudes* magnitudes) {
    const std::string name = event_name_of(folder);
    const xlsx::Workbook workbook = xlsx::Workbook::open_file(workbook_path);
    if (!workbook.has_sheet(name))
        throw viewer::Error("The catalogue does not contain the sheet '" + name + "'.");
    const EventSheet sheet(workbook.sheet(name));

    std::vector<StationCandidate> candidates;
    std::vector<StationFiles> files;
    for (const auto& record_file : station_record_files(folder / STATIONS_FOLDER)) {
        std::string code = record_file.stem().string();
        const std::size_t row = sheet.station_row(code);
        if (row == 0) continue;
        fs::path spectrum_file = spectrum_file_for(record_file);
        if (!fs::is_regular_file(spectrum_file)) continue;
        candidates.push_back({std::move(code), row});
        files.push_back({record_file, std::move(spectrum_file)});
    }
    std::vector<StationTables> tables = read_station_tables(files);

    auto event = std::make_shared<Event>();
    event->name = name;
    event->times.reserve(candidates.size());
    event->records.reserve(candidates.size());
    event->periods.reserve(candidates.size());
    event->spectra.reserve(candidates.size());
    event->stations.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        StationTables& station_tables = tables[i];
        if (station_tables.error) std::rethrow_exception(station_tables.error);
        if (!station_tables.complete) {
            for (auto& file : station_tables.misfits) event->damaged_files.push_back(std::move(file));
            continue;
        }
        const std::size_t row = candidates[i].row;
        Station station;
        station.name = candidates[i].code;
        station.dt_s = sheet.real(row, "Sampling interval (s)");
        station.latitude = sheet.real(row, "Lat. Sta.");
        station.longitude = sheet.real(row, "Long. Sta.");
        station.distance_km = sheet.real(row, "Epicentral Distance (km)");
        station.pga = sheet.station_metric(row, PGA_LABELS);
        station.sa03 = sheet.station_metric(row, SA03_LABELS);
        station.sa1 = sheet.station_metric(row, SA1_LABELS);

        event->times.push_back(sample_times(station_tables.record[0].size(), station.dt_s));
        event->records.push_back(std::move(station_tables.record));
        event->periods.push_back(std::move(station_tables.periods));
        event->spectra.push_back(std::move(station_tables.spectrum));
        event->stations.push_back(std::move(station));
    }
    tables.clear();
    if (event->stations.empty()) throw viewer::Error("No complete station data were found for this event.");
    for (std::string& code : sheet.station_codes()) {
        const bool loaded = std::any_of(event->stations.begin(), event->stations.end(),
                                        [&code](const Station& station) { return station.name == code; });
        if (!loaded) event->missing_stations.push_back(std::move(code));
    }

    const std::size_t first_row = sheet.station_row(event->stations.front().name);
    event->magnitude = sheet.real(first_row, "Duration Magnitude");
    event->depth_km = sheet.real(first_row, "Depth (km)");
    event->latitude = sheet.real(first_row, "Lat. Epi.");
    event->longitude = sheet.real(first_row, "Long. Epi.");

    const CatalogueSummary summary = summarise_catalogue(workbook, magnitudes);
    event->catalogue_event_count = summary.event_count;
    event->catalogue_max_magnitude = summary.max_magnitude;
    event->catalogue_max_date = summary.max_date;

    event->max_pga = sheet.event_maximum(PGA_LABELS);
    event->max_sa03 = sheet.event_maximum(SA03_LABELS);
    event->max_sa1 = sheet.event_maximum(SA1_LABELS);

    event->shaking_maps = shaking_maps(folder / SHAKING_FOLDER);
    for (const fs::path& map : event->shaking_maps) {
        if (!imaging::is_whole_image_file(map)) event->damaged_files.push_back(map);
    }
    event->source = fs::is_directory(folder / RAN_FOLDER) ? RAN_SOURCE : INGV_SOURCE;

    // Stations passed over leave spare room in the per-station lists; an event lives long in the cache.
    event->times.shrink_to_fit();
    event->records.shrink_to_fit();
    event->periods.shrink_to_fit();
    event->spectra.shrink_to_fit();
    event->stations.shrink_to_fit();
    return event;
}

}  // namespace data_service
