#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xlsx/date_format.h"
#include "xlsx/date_serial.h"
#include "xlsx/workbook.h"

namespace xlsx::detail {

// What a worksheet's cells refer to outside their own part.
struct SheetContext {
    const std::vector<std::string>& shared_strings;
    const std::vector<DateFormat>& cell_formats;
    DateSystem date_system = DateSystem::Excel1900;
};

// The rows of a worksheet part, rows[0] being row 1. `xml` is parsed in place.
// Throws FormatError for XML that is not well-formed and for cells that cannot be read.
std::vector<Row> read_sheet_rows(std::string& xml, std::string_view part, const SheetContext& context);

// A cell reference such as "C7" as (row, column), both from 1; false when it is not one.
bool parse_cell_reference(std::string_view reference, std::size_t& row, std::size_t& column);

}  // namespace xlsx::detail
