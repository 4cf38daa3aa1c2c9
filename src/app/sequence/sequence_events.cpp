/*
 * Merges the event list with the workbook's rows into one time-ordered list, and decides which of
 * those events a filter lets through. sequence_events keys a map by identifier, adds the listed
 * names first, then fills in the catalogue values and finally marks what is cached. Dates and
 * times are cut from fixed positions of the identifier, so names are checked before event_of reads
 * them. Filter values from the page are checked too: a bad part is dropped and leaves that side
 * open.
 */
#include "app/sequence/sequence_events.h"

#include <cmath>
#include <map>

#include "common/event_id.h"

namespace app {
namespace {

constexpr double SECONDS_PER_DAY = 86400.0;

// Needs ASCII digits at all these positions, which callers establish first. "2024-03-01" read at 5
// for 2 characters gives 3.
int digits(const std::string& text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t k = at; k < at + count; ++k) value = value * 10 + (text[k] - '0');
    return value;
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

long long days_from_civil(int year, int month, int day) {
    // Howard Hinnant's days_from_civil.
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long year_of_era = year - era * 400;
    // Counting the year from March puts the leap day last, so one formula covers the month
    // lengths: 1 March is day 0 and 1 January is day 306.
    const long long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // For 2024-03-01, era 5 and day_of_era 8766 give 730485 + 8766 - 719468 = 19783.
    return era * 146097 + day_of_era - 719468;
}

bool is_calendar_date(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t k : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[k] < '0' || text[k] > '9') return false;
    }
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    // The month is tested before the day because days_in_month indexes its table with month - 1.
    // 2024-02-29 passes, 2023-02-29 does not.
    return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(digits(text, 0, 4), month);
}

SequenceEvent event_of(const std::string& name) {
    SequenceEvent event;
    event.name = name;
    // YYYY-MM-DD_hh-mm-ss_UTC
    event.time_text =
        name.substr(0, 10) + " " + name.substr(11, 2) + ":" + name.substr(14, 2) + ":" + name.substr(17, 2);
    // 06:00:00 is 21600 seconds, so 2024-03-01_06-00-00_UTC gets origin_days 19783.25.
    const double seconds = digits(name, 11, 2) * 3600.0 + digits(name, 14, 2) * 60.0 + digits(name, 17, 2);
    event.origin_days =
        static_cast<double>(days_from_civil(digits(name, 0, 4), digits(name, 5, 2), digits(name, 8, 2))) +
        seconds / SECONDS_PER_DAY;
    return event;
}

std::optional<double> finite(const std::optional<double>& value) {
    if (value && std::isfinite(*value)) return value;
    return std::nullopt;
}

}  // namespace

std::vector<SequenceEvent> sequence_events(const SequenceSource& source) {
    std::map<std::string, SequenceEvent> events;
    const auto add = [&](const std::string& name) -> SequenceEvent* {
        if (!viewer::is_event_identifier(name)) return nullptr;
        // A name seen twice keeps its first entry. Map entries do not move, so the returned
        // pointer stays valid while more are added.
        auto [entry, inserted] = events.try_emplace(name);
        if (inserted) entry->second = event_of(name);
        return &entry->second;
    };
    for (const auto& name : source.listed_events) add(name);
    for (const auto& row : source.catalogue) {
        // The listed names are already in `events` here, so a listed event gets its workbook
        // values offline even when it is not cached.
        const bool shown =
            source.online || source.cached_events.contains(row.name) || events.contains(row.name);
        if (!shown) continue;
        SequenceEvent* event = add(row.name);
        if (event == nullptr) continue;
        event->in_catalogue = true;
        event->magnitude = finite(row.magnitude);
        event->depth_km = finite(row.depth_km);
        event->latitude = finite(row.latitude);
        event->longitude = finite(row.longitude);
    }
    std::vector<SequenceEvent> ordered;
    ordered.reserve(events.size());
    // Identifiers begin with their UTC date and time, so text order is time order.
    for (auto& [name, event] : events) {
        event.cached = source.cached_events.contains(name);
        ordered.push_back(std::move(event));
    }
    return ordered;
}

bool SequenceFilter::passes(const SequenceEvent& event) const {
    // Dates written as YYYY-MM-DD sort as text in time order, so no parsing is needed.
    const std::string day = event.name.substr(0, 10);
    if (since && day < *since) return false;
    if (until && day > *until) return false;
    if (min_magnitude && !(event.magnitude && *event.magnitude >= *min_magnitude)) return false;
    return true;
}

SequenceFilter sequence_filter_from_json(const nlohmann::json& data) {
    SequenceFilter filter;
    if (!data.is_object()) return filter;
    const auto date = [&](const char* key) -> std::optional<std::string> {
        const auto found = data.find(key);
        if (found == data.end() || !found->is_string()) return std::nullopt;
        const std::string text = found->get<std::string>();
        if (!is_calendar_date(text)) return std::nullopt;
        return text;
    };
    filter.since = date("since");
    filter.until = date("until");
    const auto magnitude = data.find("min_magnitude");
    if (magnitude != data.end() && magnitude->is_number()) {
        const double value = magnitude->get<double>();
        if (std::isfinite(value)) filter.min_magnitude = value;
    }
    return filter;
}

}  // namespace app
