#pragma once

#include <string>
#include <string_view>

// CSV as RFC 4180 writes it, read back alike by spreadsheets, Python's csv module and pandas: every table
// the program writes (the page's exports, the model card's CSV, the command line's tables) goes through
// these two.
namespace viewer {

// One field: unchanged unless it holds a comma, a double quote or a line break (CR or LF); then it is
// wrapped in double quotes, each double quote inside written twice.
std::string csv_field(std::string_view text);

// The shortest text that reads back as the same double, with a dot ("0.1", "1e-07"); empty (a missing
// value) for a value that is not finite.
std::string csv_number(double value);

}  // namespace viewer
