#include "data_service/catalogue_summary.h"

#include <string_view>

#include "common/text.h"
#include "data_service/catalogue_sheet.h"

namespace data_service {

namespace {

constexpr std::size_t HEADER_ROW = 1;
constexpr std::size_t VALUE_ROW = 2;
constexpr std::size_t DATE_LENGTH = 10;  // "YYYY-MM-DD", the head of an event identifier
constexpr std::string_view README_SHEET = "readme";
constexpr std::string_view MAGNITUDE_LABEL = "Duration Magnitude";
constexpr std::string_view DATE_LABEL = "Date";

CatalogueSummary from_magnitudes(const EventMagnitudes& magnitudes) {
    CatalogueSummary summary;
    summary.event_count = static_cast<int>(magnitudes.size());
    const std::pair<std::string, double>* best = nullptr;
    for (const auto& entry : magnitudes) {
        if (best == nullptr || entry.second > best->second) best = &entry;
    }
    summary.max_magnitude = best->second;
    summary.max_date = best->first.substr(0, DATE_LENGTH);
    return summary;
}

std::string date_of(const xlsx::Sheet& sheet, const LabelLookup& labels) {
    const auto date_column = labels.find(DATE_LABEL);
    if (date_column) {
        const xlsx::Cell& cell = sheet.cell(VALUE_ROW, *date_column);
        if (cell.type == xlsx::CellType::Date) return cell.date.iso_date();
        if (!cell.is_blank()) return cell.as_text();
    }
    return sheet.name().substr(0, DATE_LENGTH);
}

CatalogueSummary from_workbook(const xlsx::Workbook& workbook) {
    CatalogueSummary summary;
    const auto& names = workbook.sheet_names();
    // Every sheet but one is taken for an event: the workbook is expected to hold a readme sheet.
    summary.event_count = names.empty() ? 0 : static_cast<int>(names.size()) - 1;
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (viewer::to_lower_ascii(names[index]) == README_SHEET) continue;
        const xlsx::Sheet& sheet = workbook.sheet_at(index);
        if (sheet.last_row() < VALUE_ROW) continue;
        const LabelLookup labels(sheet.row(HEADER_ROW));
        const auto magnitude_column = labels.find(MAGNITUDE_LABEL);
        if (!magnitude_column) continue;
        // An unreadable magnitude counts as absent, as in the magnitude list.
        const auto magnitude = cell_as_real(sheet.cell(VALUE_ROW, *magnitude_column));
        if (!magnitude) continue;
        if (*magnitude > summary.max_magnitude) {
            summary.max_magnitude = *magnitude;
            summary.max_date = date_of(sheet, labels);
        }
    }
    return summary;
}

}  // namespace

CatalogueSummary summarise_catalogue(const xlsx::Workbook& workbook, const EventMagnitudes* magnitudes) {
    if (magnitudes != nullptr && !magnitudes->empty()) return from_magnitudes(*magnitudes);
    return from_workbook(workbook);
}

}  // namespace data_service
