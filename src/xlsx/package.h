#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xlsx/date_serial.h"
#include "xlsx/zip_archive.h"

namespace xlsx::detail {

struct SheetPart {
    std::string name;
    std::string part;  // ZIP entry name of the worksheet
};

// What opening a workbook reads: its sheets in workbook order with their parts, its date system,
// and where the shared strings and styles are (empty when the workbook has none).
struct WorkbookStructure {
    std::vector<SheetPart> sheets;
    DateSystem date_system = DateSystem::Excel1900;
    std::string shared_strings_part;
    std::string styles_part;
};

// Throws FormatError when the workbook part is missing or damaged, or a sheet's part is missing.
WorkbookStructure read_workbook_structure(const ZipArchive& archive);

// The part that a relationship target names, relative to the part that holds the relationship
// ("xl/workbook.xml" + "worksheets/sheet1.xml" = "xl/worksheets/sheet1.xml"; "/xl/a.xml" is absolute).
std::string resolve_target(std::string_view source_part, std::string_view target);

}  // namespace xlsx::detail
