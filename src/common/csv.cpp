/*
 * Turns text and numbers into CSV fields; a number needs no quoting, as its text holds no comma,
 * quote or line break.
 */
#include "common/csv.h"

#include <cmath>

#include "common/number_format.h"

namespace viewer {

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    quoted.reserve(text.size() + 2);
    for (const char c : text) {
        // Doubles a quote inside the field: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string csv_number(double value) { return std::isfinite(value) ? format_shortest(value) : std::string(); }

}  // namespace viewer
