#pragma once

#include <string_view>

namespace xlsx::detail {

// What a cell's number format says about the number: whether it shows a date (or time), and
// whether it shows a time of day.
struct DateFormat {
    bool is_date = false;
    bool has_time = false;
    bool operator==(const DateFormat&) const = default;
};

// A format code such as "yyyy-mm-dd hh:mm" or "[Red]0.00". Date and time tokens count only outside
// quoted text, escaped characters and bracketed sections, except the elapsed-time brackets "[h]",
// "[mm]", "[ss]".
DateFormat classify_format_code(std::string_view code);

// The formats that are built in under fixed identifiers and need no definition in the file.
DateFormat classify_builtin_format(int id);

}  // namespace xlsx::detail
