#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace data_service {

// A white-space separated table of decimal numbers, stored row by row.
struct NumericTable {
    std::size_t columns = 0;     // 0 for a table without any data line
    std::vector<double> values;  // rows * columns values, row-major
    std::size_t rows() const { return columns == 0 ? 0 : values.size() / columns; }
};

// Rows separated by LF or CRLF, values by runs of spaces or tabs; "#" starts a comment to the end of
// the line; empty and comment-only lines are skipped. Throws viewer::Error naming `source_name`, the
// line and the text for a value that is not a number or a row whose width differs from the first.
NumericTable parse_numeric_table(std::string_view text, std::string_view source_name);
NumericTable read_numeric_table(const std::filesystem::path& path);

}  // namespace data_service
