/*
 * Describes events by joining the figures of the catalogue workbook with the state of the disk
 * cache, and lists the events the database has. describe_events opens the workbook once for all
 * names and fills one entry per name; passes then judges an entry by its own fields, without
 * touching a file. remote_events refreshes the catalogue before it asks for the list, so a
 * describe_events call that follows reads the refreshed workbook.
 */
#include "cli/event_listing.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "common/error.h"
#include "common/event_id.h"
#include "data_service/catalogue.h"
#include "data_service/database_urls.h"
#include "data_service/disk_cache.h"
#include "data_service/download_record.h"
#include "data_service/event_sheet.h"
#include "data_service/listings.h"
#include "data_service/station_tables.h"
#include "xlsx/workbook.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* DEPTH_LABEL = "Depth (km)";
constexpr const char* LATITUDE_LABEL = "Lat. Epi.";
constexpr const char* LONGITUDE_LABEL = "Long. Epi.";

// What one sheet yields. Each figure is optional by itself, so a missing one stays apart from a
// real zero.
struct SheetFacts {
    std::optional<double> depth_km;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::vector<std::string> station_codes;
};

// A missing file counts as having no content. The error has to be tested as well as the size,
// because a failed file_size returns the largest possible value, which would pass as content.
bool has_content(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return !error && size > 0;
}

// The stations of `codes` whose record and spectrum files the event folder holds, with content: the
// stations the page loads (short of reading the tables).
std::size_t stations_with_records(const fs::path& event_folder, const std::vector<std::string>& codes) {
    // The count runs over the record files and the codes only serve as a lookup, so a code that
    // the sheet repeats does not raise the count.
    const std::set<std::string> listed(codes.begin(), codes.end());
    std::size_t count = 0;
    for (const fs::path& record :
         data_service::station_record_files(event_folder / data_service::STATIONS_FOLDER)) {
        if (listed.contains(record.stem().string()) && has_content(record) &&
            has_content(data_service::spectrum_file_for(record)))
            ++count;
    }
    return count;
}

// Depth and station codes of every event sheet; a sheet that lacks them gives nothing.
std::map<std::string, SheetFacts> sheet_facts(const fs::path& workbook_path,
                                              const std::set<std::string>& wanted) {
    std::map<std::string, SheetFacts> facts;
    std::error_code error;
    // Without a workbook the map is empty and describe_events leaves every event out of the
    // catalogue. A workbook that is there but fails to open is another matter: that exception
    // reaches the caller.
    if (!fs::is_regular_file(workbook_path, error)) return facts;
    const xlsx::Workbook workbook = xlsx::Workbook::open_file(workbook_path);
    for (const std::string& name : workbook.sheet_names()) {
        if (!wanted.contains(name)) continue;
        // The entry is made before the sheet is parsed. Even a sheet that then fails is found in
        // the map, and describe_events still marks its event as in the catalogue.
        SheetFacts& entry = facts[name];
        try {
            const data_service::EventSheet sheet(workbook.sheet(name));
            entry.station_codes = sheet.station_codes();
            // The depth and the epicentre are read from the row of the first station, so without a
            // station there is no row to read, and front() must not be called on an empty list.
            if (entry.station_codes.empty()) continue;
            const std::size_t row = sheet.station_row(entry.station_codes.front());
            // Each figure on its own: a sheet without one of them keeps the others.
            const auto read = [&](const char* label) -> std::optional<double> {
                try {
                    return sheet.real(row, label);
                } catch (const std::exception&) {
                    return std::nullopt;
                }
            };
            entry.depth_km = read(DEPTH_LABEL);
            entry.latitude = read(LATITUDE_LABEL);
            entry.longitude = read(LONGITUDE_LABEL);
        } catch (const std::exception&) {
            // A sheet without a station column keeps what could be read.
        }
    }
    return facts;
}

}  // namespace

bool download_complete(const fs::path& event_folder) {
    const data_service::DownloadRecord record = data_service::read_download_record(event_folder);
    // Only a Listed record is compared with the folder's files. An Unlisted one is accepted
    // without a look at them, and any other kind counts as not complete.
    switch (record.kind) {
        case data_service::DownloadRecord::Kind::Unlisted:
            return true;
        case data_service::DownloadRecord::Kind::Listed:
            return record.matches(event_folder);
        default:
            return false;
    }
}

// Keeps the order of `names` and gives one entry for each, repeated or unknown names included; an
// unknown name simply keeps the defaults of the fields nothing was found for.
std::vector<EventEntry> describe_events(const std::vector<std::string>& names, const fs::path& cache_root) {
    const fs::path workbook = data_service::cached_workbook_path(cache_root);
    const data_service::EventMagnitudes magnitudes = data_service::catalogue_event_magnitudes(workbook);
    const std::map<std::string, SheetFacts> facts = sheet_facts(workbook, {names.begin(), names.end()});
    const std::vector<std::string> cached_list = data_service::list_cached_events(cache_root);
    const std::set<std::string> cached(cached_list.begin(), cached_list.end());

    std::vector<EventEntry> entries;
    for (const std::string& name : names) {
        EventEntry entry;
        entry.name = name;
        entry.magnitude = data_service::find_magnitude(magnitudes, name);
        entry.cached = cached.contains(name);
        const fs::path folder = data_service::cached_event_paths(name, cache_root).folder;
        if (const auto found = facts.find(name); found != facts.end()) {
            entry.in_catalogue = true;
            entry.depth_km = found->second.depth_km;
            entry.latitude = found->second.latitude;
            entry.longitude = found->second.longitude;
            // Stays unset for an event that is not cached or has no sheet, which differs from 0,
            // the count of a cached event without usable records.
            if (entry.cached) entry.stations = stations_with_records(folder, found->second.station_codes);
        }
        // The download record is read only for a cached event, as the second test is skipped for
        // the others.
        entry.complete = entry.cached && download_complete(folder);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A bound that is not set lets everything through. One that is set also rejects an entry without
// the figure it tests, so an event of unknown magnitude fails any magnitude bound.
bool passes(const EventEntry& entry, const EventFilter& filter) {
    if (filter.min_magnitude && !(entry.magnitude && *entry.magnitude >= *filter.min_magnitude)) return false;
    if (filter.max_magnitude && !(entry.magnitude && *entry.magnitude <= *filter.max_magnitude)) return false;
    // Identifiers begin with their UTC date, so text order is time order.
    if (filter.since && entry.name.compare(0, filter.since->size(), *filter.since) < 0) return false;
    // Only as many characters as the bound has are compared, which makes a shorter bound cover its
    // whole period: `until` 2016-08 keeps an event of 2016-08-24, since its first seven characters
    // are equal. Comparing the full name would drop it as the longer text.
    if (filter.until && entry.name.compare(0, filter.until->size(), *filter.until) > 0) return false;
    if (filter.area &&
        !(entry.latitude && entry.longitude && filter.area->contains(*entry.latitude, *entry.longitude)))
        return false;
    return true;
}

std::vector<std::string> remote_events(const fs::path& cache_root) {
    // Stands outside the try, so that an invalid root is reported as itself and not as an
    // unreachable database.
    check_database_root();
    std::vector<std::string> names;
    try {
        data_service::prepare_catalogue(cache_root, data_service::CatalogueRefresh::IfStale);
        names = data_service::list_remote_events();
    } catch (const std::exception& error) {
        throw database_unreachable(error);
    }
    // std::unique removes only neighbouring duplicates and keeps the order, so equal names have to
    // arrive next to each other.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

viewer::Error database_unreachable(const std::exception& error) {
    return viewer::Error(std::string("cannot reach the records database (") + error.what() + ")");
}

// The address itself is not needed here; the call is made for the exception it throws on an
// invalid root.
void check_database_root() { data_service::base_url(); }

std::string event_time_text(const std::string& name) {
    // Any other name comes back unchanged, because the cuts below rely on the fixed positions of
    // an identifier: the date in characters 0 to 9, then hour, minute and second from 11, 14 and
    // 17.
    if (!viewer::is_event_identifier(name)) return name;
    return name.substr(0, 10) + " " + name.substr(11, 2) + ":" + name.substr(14, 2) + ":" +
           name.substr(17, 2);
}

}  // namespace cli
