/*
 * Lists events as aligned text or as JSON. run_events takes the names from the disk cache or from
 * the database, with the cache as the fallback when the database cannot be used, has them
 * described, and keeps the entries that pass the filter. Both output forms are built from that
 * same filtered list, so they differ in layout and rounding but not in which events they show.
 */
#include <algorithm>
#include <cstdio>
#include <system_error>

#include "cli/event_listing.h"
#include "cli/table.h"
#include "common/error.h"
#include "common/number_format.h"
#include "data_service/disk_cache.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* ABSENT = "-";
constexpr const char* OFFLINE_NOTE = "the events of the disk cache follow, as with --offline";
constexpr int MAGNITUDE_DECIMALS = 1;
constexpr int DEPTH_DECIMALS = 1;
constexpr int COORDINATE_DECIMALS = 4;  // as the page's event data

// The figures go in unrounded, unlike in plain_text. The cells of a row are matched to the
// headings by position alone, so a new column needs its heading and its cell at the same place.
Table events_table(const std::vector<EventEntry>& entries) {
    Table table{{"event", "time (UTC)", "magnitude", "depth (km)", "latitude", "longitude", "stations",
                 "cached", "complete"},
                {}};
    // An absent figure becomes an empty cell, so it cannot be read as a measured zero.
    const auto optional_cell = [](const std::optional<double>& value) {
        return value ? Cell(*value) : Cell();
    };
    for (const EventEntry& entry : entries) {
        table.rows.push_back({entry.name, event_time_text(entry.name), optional_cell(entry.magnitude),
                              optional_cell(entry.depth_km), optional_cell(entry.latitude),
                              optional_cell(entry.longitude),
                              entry.stations ? Cell(static_cast<long long>(*entry.stations)) : Cell(),
                              entry.cached, entry.complete});
    }
    return table;
}

// The table for people: aligned columns, figures rounded as the page shows them.
std::string plain_text(const std::vector<EventEntry>& entries) {
    const auto optional_fixed = [](const std::optional<double>& value, int decimals) {
        return value ? viewer::format_fixed(*value, decimals) : std::string(ABSENT);
    };
    std::vector<std::vector<std::string>> lines = {
        {"EVENT", "TIME (UTC)", "MAG", "DEPTH KM", "LAT", "LON", "STATIONS", "CACHED", "COMPLETE"}};
    for (const EventEntry& entry : entries) {
        lines.push_back({entry.name, event_time_text(entry.name),
                         optional_fixed(entry.magnitude, MAGNITUDE_DECIMALS),
                         optional_fixed(entry.depth_km, DEPTH_DECIMALS),
                         optional_fixed(entry.latitude, COORDINATE_DECIMALS),
                         optional_fixed(entry.longitude, COORDINATE_DECIMALS),
                         entry.stations ? std::to_string(*entry.stations) : ABSENT,
                         entry.cached ? "yes" : "no", entry.complete ? "yes" : "no"});
    }
    // The heading line is the first of the lines, so front() is valid even without entries, and
    // headings count towards the widths. Each row needs as many cells as the heading, or widths[k]
    // would be read out of range.
    std::vector<std::size_t> widths(lines.front().size(), 0);
    for (const auto& line : lines) {
        for (std::size_t k = 0; k < line.size(); ++k) widths[k] = std::max(widths[k], line[k].size());
    }
    std::string out;
    for (const auto& line : lines) {
        std::string text;
        for (std::size_t k = 0; k < line.size(); ++k) {
            text += line[k];
            // Pads to the column's width plus a gap of two: in a column as wide as "DEPTH KM" (8),
            // the cell "7.9" gets 8 - 3 + 2 = 7 spaces. The last column gets none, so lines do not
            // end in blanks.
            if (k + 1 < line.size()) text += std::string(widths[k] - line[k].size() + 2, ' ');
        }
        out += text + "\n";
    }
    return out;
}

}  // namespace

int run_events(const Arguments& arguments, const Context& context) {
    if (!arguments.positionals.empty()) throw UsageError("events takes no event names");
    // Read before the names are gathered, so a filter that is refused costs no contact with the
    // database.
    const EventFilter filter = event_filter(arguments);
    std::vector<std::string> names;
    if (arguments.flag("offline")) {
        names = data_service::list_cached_events(context.cache_root);
    } else {
        check_database_root();  // a wrong ORVALA_BASE_URL is no reason to go offline
        try {
            names = remote_events(context.cache_root);
        } catch (const viewer::Error& unreachable) {
            // As the page does: without the database, the events the cache can show, with a note.
            std::error_code error;
            // The error code keeps the test from throwing: a path that cannot be examined counts
            // as no catalogue, and the user is told of the unreachable database instead of a file
            // system error.
            if (!fs::is_regular_file(data_service::cached_workbook_path(context.cache_root), error)) {
                throw viewer::Error(std::string(unreachable.what()) +
                                    ", and the disk cache holds no catalogue to list its events by");
            }
            std::fputs(
                ("orvala-viewer-cli events: " + std::string(unreachable.what()) + "; " + OFFLINE_NOTE + "\n")
                    .c_str(),
                stderr);
            std::fflush(stderr);
            names = data_service::list_cached_events(context.cache_root);
        }
    }
    std::vector<EventEntry> entries;
    // The loop keeps the returned vector alive until it ends, so its entries can be moved out
    // instead of copied.
    for (EventEntry& entry : describe_events(names, context.cache_root)) {
        if (passes(entry, filter)) entries.push_back(std::move(entry));
    }
    // When nothing passes the filter the output is still written, as the headings alone in plain
    // text, and the status is 0, as it also is after the fallback to the cache.
    write_output(arguments.flag("json") ? to_json(events_table(entries)) : plain_text(entries), std::nullopt);
    return 0;
}

}  // namespace cli
