/*
 * Formats doubles as decimal text with std::to_chars, which ignores the locale. Tables use a fixed
 * precision, and write_table and table_value parse that text back so that the number in memory
 * equals the written one; the two must keep the same format and digit count to agree.
 * shortest_text instead lets to_chars choose the digits an exact round trip needs.
 */
#include "text_tables.h"

#include <charconv>
#include <stdexcept>

namespace fixture {

namespace {

// Digits after the point, so seven significant ones: 0.0123456789 is written as 1.234568e-02.
constexpr int TABLE_DIGITS = 6;
// "-1.234567e-100" and a separator.
constexpr std::size_t MAX_VALUE_CHARS = 16;

}  // namespace

std::string write_table(std::string_view comment, std::span<std::vector<double>* const> columns) {
    const std::size_t rows = columns.empty() ? 0 : columns.front()->size();
    for (const auto* column : columns) {
        // Checked before any value is rewritten, so a throw leaves the caller's columns unchanged.
        if (column->size() != rows) throw std::logic_error("table columns of different lengths");
    }
    std::string text;
    // A cell takes at most 15 characters with its blanks, which leaves room for the row's newline.
    text.reserve(comment.size() + 3 + rows * columns.size() * MAX_VALUE_CHARS);
    text += "# ";
    text += comment;
    text += '\n';
    char buffer[64];
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            double& value = (*columns[c])[row];
            if (value == 0.0) value = 0.0;  // no "-0"
            const auto written = std::to_chars(buffer, buffer + sizeof buffer, value,
                                               std::chars_format::scientific, TABLE_DIGITS);
            std::from_chars(buffer, written.ptr, value);
            // Blanks line the columns up whatever the signs; no line starts with a blank.
            if (c > 0) text += value < 0.0 ? " " : "  ";
            text.append(buffer, written.ptr);
        }
        text += '\n';
    }
    return text;
}

double table_value(double value) {
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, TABLE_DIGITS);
    double read_back = 0.0;
    std::from_chars(buffer, written.ptr, read_back);
    return read_back;
}

std::string shortest_text(double value) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

}  // namespace fixture
