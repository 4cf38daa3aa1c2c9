#include "data_service/catalogue.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>

#include "common/atomic_file.h"
#include "common/error.h"
#include "common/event_id.h"
#include "common/monotonic_clock.h"
#include "common/system_message.h"
#include "data_service/catalogue_sheet.h"
#include "data_service/database_urls.h"
#include "data_service/disk_cache.h"
#include "data_service/http_client.h"
#include "xlsx/workbook.h"

namespace data_service {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view MAGNITUDE_LABEL = "Duration Magnitude";
constexpr std::size_t LABEL_ROW = 1;
constexpr std::size_t FIRST_STATION_ROW = 2;
// The replacement is written beside the workbook under a name that still reads as a workbook.
constexpr std::string_view TEMPORARY_WORKBOOK_SUFFIX = ".xlsx";

constexpr std::string_view NO_VALID_EVENT_SHEETS = "Downloaded catalogue contains no valid event sheets.";

// _CATALOGUE_LOCK and _CATALOGUE_REFRESHED: one refresh at a time in the whole process, and the
// monotonic time of the last successful refresh of each workbook path (never stored on disk).
std::mutex catalogue_lock;
std::map<fs::path, double> catalogue_refreshed;

fs::path record_key(const fs::path& workbook) {
    std::error_code ignored;
    const fs::path absolute = fs::absolute(workbook, ignored);
    return (absolute.empty() ? workbook : absolute).lexically_normal();
}

bool row_holds_a_value(const xlsx::Row& row) { return std::any_of(row.begin(), row.end(), cell_holds_value); }

// The downloaded workbook must have event sheets, each with labels in row 1 (or no rows at all), and
// the sheet the caller needs.
void validate_candidate(std::string body, const std::optional<std::string>& required_event) {
    const auto candidate = xlsx::Workbook::open_bytes(std::move(body), workbook_url());
    bool any_event_sheet = false;
    for (const auto& name : candidate.sheet_names()) {
        if (!viewer::is_event_identifier(name)) continue;
        any_event_sheet = true;
        const auto& sheet = candidate.sheet(name);
        if (sheet.last_row() > 0 && !row_holds_a_value(sheet.row(LABEL_ROW))) {
            throw viewer::Error(std::string(NO_VALID_EVENT_SHEETS));
        }
    }
    if (!any_event_sheet) throw viewer::Error(std::string(NO_VALID_EVENT_SHEETS));
    if (required_event && !candidate.has_sheet(*required_event)) {
        throw viewer::Error("The online catalogue does not yet contain " + *required_event + ".");
    }
}

// Inside the throttle window the cached copy serves when it has the sheet the caller needs.
bool cached_copy_serves(const fs::path& workbook, const std::optional<std::string>& required_event) {
    const auto cached = xlsx::Workbook::open_file(workbook);
    return !required_event || cached.has_sheet(*required_event);
}

}  // namespace

std::optional<double> find_magnitude(const EventMagnitudes& magnitudes, std::string_view event_name) {
    const auto found = std::find_if(magnitudes.begin(), magnitudes.end(),
                                    [&](const auto& entry) { return entry.first == event_name; });
    if (found == magnitudes.end()) return std::nullopt;
    return found->second;
}

fs::path prepare_catalogue(const fs::path& cache_root, CatalogueRefresh refresh,
                           const std::optional<std::string>& required_event,
                           const CatalogueValidated& validated, const TimeLimit& limit) {
    const fs::path workbook = cached_workbook_path(cache_root);
    const fs::path key = record_key(workbook);
    std::lock_guard lock(catalogue_lock);

    if (refresh == CatalogueRefresh::IfStale && fs::is_regular_file(workbook)) {
        const auto recorded = catalogue_refreshed.find(key);
        const double last = recorded == catalogue_refreshed.end() ? -std::numeric_limits<double>::infinity()
                                                                  : recorded->second;
        if (viewer::monotonic_seconds() - last < CATALOGUE_REFRESH_INTERVAL_SECONDS &&
            cached_copy_serves(workbook, required_event)) {
            return workbook;
        }
    }

    std::string body = request(workbook_url(), Deadline::Catalogue, limit);
    validate_candidate(body, required_event);
    if (validated) validated();

    try {
        fs::create_directories(workbook.parent_path());
    } catch (const fs::filesystem_error& error) {
        throw viewer::Error("cannot create the catalogue folder '" + workbook.parent_path().string() +
                            "': " + viewer::system_message(error.code()));
    }
    // The temporary file is removed on every failure, so a failed refresh leaves the folder as it was.
    viewer::write_file_atomically(workbook, body, TEMPORARY_WORKBOOK_SUFFIX);
    catalogue_refreshed[key] = viewer::monotonic_seconds();
    return workbook;
}

EventMagnitudes catalogue_event_magnitudes(const fs::path& workbook_path) {
    EventMagnitudes magnitudes;
    if (!fs::is_regular_file(workbook_path)) return magnitudes;
    const auto workbook = xlsx::Workbook::open_file(workbook_path);
    for (const auto& name : workbook.sheet_names()) {
        if (!viewer::is_event_identifier(name)) continue;
        const auto& sheet = workbook.sheet(name);
        if (sheet.last_row() < LABEL_ROW) continue;
        const auto column = LabelLookup(sheet.row(LABEL_ROW)).find(MAGNITUDE_LABEL);
        if (!column) continue;
        // A magnitude that is not a number ("4,2", "n/a") leaves the event without one, as a blank cell
        // does: one bad cell of a published catalogue must not stop every start.
        const auto magnitude = cell_as_real(sheet.cell(FIRST_STATION_ROW, *column));
        if (!magnitude) continue;
        magnitudes.emplace_back(name, *magnitude);
    }
    return magnitudes;
}

void reset_catalogue_refresh_record() {
    std::lock_guard lock(catalogue_lock);
    catalogue_refreshed.clear();
}

}  // namespace data_service
