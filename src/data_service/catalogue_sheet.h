#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "xlsx/workbook.h"

namespace data_service {

// Column labels of a catalogue sheet: the text of each row-1 cell with surrounding white space
// removed; blank cells give no label; of two equal labels the rightmost wins. Columns from 1.
class LabelLookup {
  public:
    LabelLookup() = default;
    explicit LabelLookup(const xlsx::Row& header_row);
    // The column of `label`, or none.
    std::optional<std::size_t> find(std::string_view label) const;

  private:
    std::map<std::string, std::size_t, std::less<>> columns_;
};

// A value read for a number: a numeric cell gives its value, a text cell must hold a decimal number
// (white space around it allowed). Anything else throws viewer::Error naming `where`.
double cell_to_real(const xlsx::Cell& cell, std::string_view where);
// The same reading without an error: none for anything but a number.
std::optional<double> cell_as_real(const xlsx::Cell& cell);

// A cell holds a value unless it is blank, zero, the empty text or false.
bool cell_holds_value(const xlsx::Cell& cell);

}  // namespace data_service
