#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fixture {

// Writes a numeric text table: a "#" comment line, then one row per index with the columns' values
// in %.6e form separated by blanks. Each value is replaced by the number its text reads back as, so
// what is computed from the arrays afterwards (peaks, spectra) agrees exactly with the file.
std::string write_table(std::string_view comment, std::span<std::vector<double>* const> columns);

// The number that `value` reads back as once written in a table.
double table_value(double value);

// The shortest text that reads back as `value` ("0.005", "40.8231", "12.5").
std::string shortest_text(double value);

}  // namespace fixture
