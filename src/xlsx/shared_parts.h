#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xlsx/date_format.h"

namespace xlsx::detail {

// The shared-string table: the text of each <si>, in order. `xml` is parsed in place.
std::vector<std::string> read_shared_strings(std::string& xml, std::string_view part);

// The cell formats of the style sheet (<cellXfs>), by index, as far as dates are concerned.
std::vector<DateFormat> read_cell_date_formats(std::string& xml, std::string_view part);

}  // namespace xlsx::detail
