/*
 * Converts between spreadsheet serial numbers, ISO 8601 text and calendar dates with a time of
 * day. Both directions work in whole milliseconds held in integers, so a time is rounded once and
 * then split without drift. The two entry points share the epoch constants and the setters that
 * fill a DateTime. ISO text is read by small helpers that pass a position along and report failure
 * by returning false. Input that fails a check gives an empty optional instead of an exception.
 */
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "xlsx/date_serial.h"
#include "xlsx/workbook.h"

namespace xlsx {

std::string DateTime::iso_date() const {
    char buffer[32];
    // Zero padding gives fixed-width fields, so 5 March 2023 becomes "2023-03-05". The time of day
    // is left out even when has_time is set.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
    return buffer;
}

namespace detail {
namespace {

using namespace std::chrono;

constexpr std::int64_t MS_PER_SECOND = 1000;
constexpr std::int64_t MS_PER_MINUTE = 60 * MS_PER_SECOND;
constexpr std::int64_t MS_PER_HOUR = 60 * MS_PER_MINUTE;
constexpr std::int64_t MS_PER_DAY = 24 * MS_PER_HOUR;
constexpr std::int64_t FICTITIOUS_LEAP_DAY = 60;  // 1900-02-29 in the 1900 system

// Two epochs step over the false leap day: serial 59 counted from 1899-12-31 is 1900-02-28, and
// serial 61 counted from 1899-12-30 is 1900-03-01.
constexpr sys_days EPOCH_1900_BEFORE_LEAP_DAY = sys_days{year{1899} / December / 31};
constexpr sys_days EPOCH_1900_AFTER_LEAP_DAY = sys_days{year{1899} / December / 30};
constexpr sys_days EPOCH_1904 = sys_days{year{1904} / January / 1};
constexpr sys_days LAST_DAY = sys_days{year{9999} / December / 31};

// The reverse of the day mapping in date_time_from_serial. In the 1900 system 1900-02-28 gives 59
// and 1900-03-01 gives 61, so 60 is never produced. Dates before the epoch give negative numbers.
std::int64_t serial_day_of(sys_days date, DateSystem system) {
    if (system == DateSystem::Excel1904) return (date - EPOCH_1904).count();
    if (date < sys_days{year{1900} / March / 1}) return (date - EPOCH_1900_BEFORE_LEAP_DAY).count();
    return (date - EPOCH_1900_AFTER_LEAP_DAY).count();
}

// Expects less than one day of milliseconds. For example, 45,296,500 splits into 12 hours, 34
// minutes and 56.5 seconds; only the seconds carry a fraction.
void set_time_of_day(DateTime& value, std::int64_t ms_of_day) {
    value.hour = static_cast<int>(ms_of_day / MS_PER_HOUR);
    value.minute = static_cast<int>(ms_of_day % MS_PER_HOUR / MS_PER_MINUTE);
    value.second = static_cast<double>(ms_of_day % MS_PER_MINUTE) / MS_PER_SECOND;
}

void set_date(DateTime& value, sys_days date) {
    const year_month_day ymd{date};
    value.year = static_cast<int>(ymd.year());
    value.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    value.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
}

// Reads exactly `width` digits at `pos`.
bool read_digits(std::string_view text, std::size_t& pos, std::size_t width, int& out) {
    // The length is checked before any character is read, and pos moves only on success.
    if (pos + width > text.size()) return false;
    const char* begin = text.data() + pos;
    for (std::size_t i = 0; i < width; ++i)
        if (begin[i] < '0' || begin[i] > '9') return false;
    std::from_chars(begin, begin + width, out);
    pos += width;
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

// "hh:mm[:ss[.fff]]" at `pos`; the time as milliseconds of the day.
bool read_time(std::string_view text, std::size_t& pos, std::int64_t& ms) {
    int hour = 0, minute = 0, second = 0;
    if (!read_digits(text, pos, 2, hour) || !expect(text, pos, ':') || !read_digits(text, pos, 2, minute))
        return false;
    double fraction = 0.0;
    if (expect(text, pos, ':')) {
        if (!read_digits(text, pos, 2, second)) return false;
        if (pos < text.size() && text[pos] == '.') {
            // The range starts at the dot itself, so ".25" is parsed as 0.25. A dot with no digits
            // after it fails to parse and leaves the fraction at 0.
            const std::size_t start = pos;
            ++pos;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
            std::from_chars(text.data() + start, text.data() + pos, fraction);
        }
    }
    if (hour > 23 || minute > 59 || second > 59) return false;
    // Rounding can reach a full day: "23:59:59.9996" gives 86,400,000 ms. The caller has to carry
    // that into the next date.
    ms = hour * MS_PER_HOUR + minute * MS_PER_MINUTE + second * MS_PER_SECOND +
         std::llround(fraction * MS_PER_SECOND);
    return true;
}

}  // namespace

std::optional<DateTime> date_time_from_serial(double serial, DateSystem system, bool has_time) {
    if (!std::isfinite(serial) || serial < 0.0) return std::nullopt;
    const sys_days epoch = system == DateSystem::Excel1904 ? EPOCH_1904 : EPOCH_1900_AFTER_LEAP_DAY;
    // This bound keeps the product below within the integer range. It lets through the one serial
    // just past the last day, which the check at the end turns away.
    if (serial > static_cast<double>((LAST_DAY - epoch).count() + 1)) return std::nullopt;

    // Rounding comes before the split into day and time, so a serial a hair below 2 becomes day 2
    // at 00:00 and not day 1 at 24:00. Serial 45000.5 gives day 45000 and 12:00, which is
    // 2023-03-15 at noon in the 1900 system.
    const std::int64_t total_ms = std::llround(serial * static_cast<double>(MS_PER_DAY));
    const std::int64_t day = total_ms / MS_PER_DAY;
    DateTime value;
    value.has_time = has_time;
    set_time_of_day(value, total_ms % MS_PER_DAY);
    if (system == DateSystem::Excel1904) {
        set_date(value, EPOCH_1904 + days{day});
    } else if (day == FICTITIOUS_LEAP_DAY) {
        // No calendar type can yield 1900-02-29, so the fields are filled by hand to show what the
        // spreadsheet shows.
        value.year = 1900;
        value.month = 2;
        value.day = 29;
    } else {
        set_date(value, day < FICTITIOUS_LEAP_DAY ? EPOCH_1900_BEFORE_LEAP_DAY + days{day}
                                                  : EPOCH_1900_AFTER_LEAP_DAY + days{day});
    }
    if (sys_days{year{value.year} / value.month / value.day} > LAST_DAY) return std::nullopt;
    return value;
}

std::optional<IsoDateTime> parse_iso_date_time(std::string_view text, DateSystem system) {
    IsoDateTime result;
    std::size_t pos = 0;
    std::int64_t ms = 0;
    // A time without a date stays on day 0, so its serial is the fraction alone: "12:30:00" gives
    // about 0.5208.
    sys_days date = system == DateSystem::Excel1904 ? EPOCH_1904 : EPOCH_1900_BEFORE_LEAP_DAY;
    const bool time_only = text.size() > 2 && text[2] == ':';
    if (time_only) {
        if (!read_time(text, pos, ms)) return std::nullopt;
        result.has_time_part = true;
    } else {
        int y = 0, m = 0, d = 0;
        if (!read_digits(text, pos, 4, y) || !expect(text, pos, '-') || !read_digits(text, pos, 2, m) ||
            !expect(text, pos, '-') || !read_digits(text, pos, 2, d))
            return std::nullopt;
        const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
        // The digits may still name a day that does not exist, such as 2023-02-30.
        if (!ymd.ok()) return std::nullopt;
        date = sys_days{ymd};
        if (expect(text, pos, 'T') || expect(text, pos, ' ')) {
            if (!read_time(text, pos, ms)) return std::nullopt;
            result.has_time_part = true;
        }
    }
    // A zone designator may follow; a workbook has no time zones, so the local reading is kept.
    if (pos < text.size() && text[pos] != 'Z' && text[pos] != '+' && text[pos] != '-') return std::nullopt;

    // Only a rounded-up fraction of the last second gets here, since read_time refuses hours above
    // 23. The date must move before both the fields and the serial are derived from it.
    if (ms >= MS_PER_DAY) {
        date += days{1};
        ms -= MS_PER_DAY;
    }
    set_date(result.value, date);
    set_time_of_day(result.value, ms);
    result.value.has_time = result.has_time_part;
    result.serial = static_cast<double>(serial_day_of(date, system)) + static_cast<double>(ms) / MS_PER_DAY;
    return result;
}

}  // namespace detail
}  // namespace xlsx
