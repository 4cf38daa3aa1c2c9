#include <cmath>
#include <cstdio>

#include "common/number_format.h"
#include "xlsx/workbook.h"

namespace xlsx {
namespace {

constexpr int MS_PER_SECOND = 1000;

std::string shortest_text(double number) {
    if (number == 0.0) return "0";  // also for -0, which no spreadsheet shows
    return viewer::format_shortest(number);
}

std::string date_time_text(const DateTime& date) {
    std::string text = date.iso_date();
    if (!date.has_time) return text;
    const long total_ms = std::lround(date.second * MS_PER_SECOND);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, " %02d:%02d:%02ld", date.hour, date.minute,
                  total_ms / MS_PER_SECOND);
    text += buffer;
    if (const long ms = total_ms % MS_PER_SECOND; ms != 0) {
        std::snprintf(buffer, sizeof buffer, ".%03ld", ms);
        std::string fraction = buffer;
        while (fraction.back() == '0') fraction.pop_back();
        text += fraction;
    }
    return text;
}

}  // namespace

std::string Cell::as_text() const {
    switch (type) {
        case CellType::Blank:
            return {};
        case CellType::Number:
            return shortest_text(number);
        case CellType::Text:
        case CellType::Error:
            return text;
        case CellType::Boolean:
            return number != 0.0 ? "TRUE" : "FALSE";
        case CellType::Date:
            return date_time_text(date);
    }
    return {};
}

}  // namespace xlsx
