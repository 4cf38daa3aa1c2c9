/*
 * Formats doubles into stack buffers, through to_chars for the shortest form and snprintf for the
 * others.
 */
#include "common/number_format.h"

#include <charconv>
#include <cstdio>

namespace viewer {

std::string format_shortest(double value) {
    // The longest results, such as -2.2250738585072014e-308, have 24 characters.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminator, so result.ptr marks the end.
    return std::string(buffer, result.ptr);
}

std::string format_general(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

std::string format_fixed(double value, int decimals) {
    // The largest double has 309 digits before the point, which leaves 200 decimals beside sign,
    // point and terminator.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

}  // namespace viewer
