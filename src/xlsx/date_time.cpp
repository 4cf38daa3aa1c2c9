#include <cstdio>

#include "xlsx/workbook.h"

namespace xlsx {

std::string DateTime::iso_date() const {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
    return buffer;
}

}  // namespace xlsx
