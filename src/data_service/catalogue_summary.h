#pragma once

#include <limits>
#include <string>

#include "data_service/catalogue.h"
#include "xlsx/workbook.h"

namespace data_service {

// The catalogue as the event summary shows it: how many events, and the largest magnitude with its date.
struct CatalogueSummary {
    int event_count = 0;
    double max_magnitude = -std::numeric_limits<double>::infinity();  // when none is found
    std::string max_date = "-";
};

// From the magnitudes read at start-up when there are any (the first of equal magnitudes wins),
// otherwise from row 2 of every sheet of the open workbook but the readme sheet.
CatalogueSummary summarise_catalogue(const xlsx::Workbook& workbook, const EventMagnitudes* magnitudes);

}  // namespace data_service
