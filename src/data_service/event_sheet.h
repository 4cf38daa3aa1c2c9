#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data_service/catalogue_sheet.h"
#include "data_service/event.h"
#include "xlsx/workbook.h"

namespace data_service {

// Labels of one quantity's three columns, in the order EW, NS, UD.
using ComponentLabels = std::array<std::string_view, 3>;

inline constexpr ComponentLabels PGA_LABELS = {"PGA EW (cm/s^2)", "PGA NS (cm/s^2)", "PGA UD (cm/s^2)"};
inline constexpr ComponentLabels SA03_LABELS = {"Sa(0.3 s) EW (cm/s^2)", "Sa(0.3 s) NS (cm/s^2)",
                                                "Sa(0.3 s) UD (cm/s^2)"};
inline constexpr ComponentLabels SA1_LABELS = {"Sa(1 s) EW (cm/s^2)", "Sa(1 s) NS (cm/s^2)",
                                               "Sa(1 s) UD (cm/s^2)"};

// The catalogue gives accelerations in cm/s²; this is the divisor the records use for g.
inline constexpr double CM_PER_S2_IN_G = 981.0;

// One event's catalogue sheet as a load reads it: the label lookup of row 1 and the station rows.
class EventSheet {
  public:
    explicit EventSheet(const xlsx::Sheet& sheet);

    // The column of `label`; throws "Catalogue column missing: {label}" when row 1 lacks it.
    std::size_t column(std::string_view label) const;
    // The row that a station code refers to (the last of its rows), or 0 when no row names it.
    std::size_t station_row(std::string_view code) const;
    // Every station code the sheet names, each once, in the order of its first row.
    std::vector<std::string> station_codes() const;
    // The real number in `row` under `label`; a blank or non-numeric cell throws.
    double real(std::size_t row, std::string_view label) const;

    // A station's largest value in g and its component; equal values go to the later component.
    StationMetric station_metric(std::size_t row, const ComponentLabels& labels) const;
    // The largest value over every station row in g, with its code and component; equal values go to
    // the earlier row and, within a row, to the earlier component.
    EventMaximum event_maximum(const ComponentLabels& labels) const;

  private:
    const xlsx::Sheet& sheet_;
    LabelLookup labels_;
    // Station codes in the order of their first row, each with the last row that names it.
    std::vector<std::pair<std::string, std::size_t>> stations_;
    std::unordered_map<std::string, std::size_t> station_index_;
};

}  // namespace data_service
