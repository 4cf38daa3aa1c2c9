#include "xlsx/workbook.h"

namespace xlsx {
namespace {

// Returned for whatever the file does not store; never changed, so sharing it is safe.
const Row EMPTY_ROW;
const Cell BLANK_CELL;

}  // namespace

const Row& Sheet::row(std::size_t number) const {
    if (number == 0 || number > rows_.size()) return EMPTY_ROW;
    return rows_[number - 1];
}

const Cell& Sheet::cell(std::size_t number, std::size_t column) const {
    const Row& cells = row(number);
    if (column == 0 || column > cells.size()) return BLANK_CELL;
    return cells[column - 1];
}

}  // namespace xlsx
