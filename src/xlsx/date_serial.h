#pragma once

#include <optional>
#include <string_view>

#include "xlsx/workbook.h"

namespace xlsx::detail {

// Day 0 of the 1900 system is 1900-01-00 (shown as 1899-12-31), and the system counts a
// 1900-02-29 that never was (serial 60), so serials from 61 on are one day ahead of the calendar.
// Day 0 of the 1904 system is 1904-01-01.
enum class DateSystem { Excel1900, Excel1904 };

// The calendar date and time of a serial number, rounded to the millisecond; nothing for a serial
// outside the range of dates a workbook can show (negative, or beyond 9999-12-31).
std::optional<DateTime> date_time_from_serial(double serial, DateSystem system, bool has_time);

// A date cell stored as ISO 8601 text ("2023-03-15", "2023-03-15T12:30:00", or a time "12:30:00").
struct IsoDateTime {
    DateTime value;
    double serial = 0.0;
    bool has_time_part = false;
};
std::optional<IsoDateTime> parse_iso_date_time(std::string_view text, DateSystem system);

}  // namespace xlsx::detail
