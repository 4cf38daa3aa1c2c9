#include "data_service/catalogue_sheet.h"

#include <charconv>
#include <cmath>

#include "common/error.h"
#include "common/text.h"

namespace data_service {

LabelLookup::LabelLookup(const xlsx::Row& header_row) {
    for (std::size_t index = 0; index < header_row.size(); ++index) {
        const auto& cell = header_row[index];
        if (cell.is_blank()) continue;
        const std::string text = cell.type == xlsx::CellType::Text ? cell.text : cell.as_text();
        const auto label = viewer::trim(text);
        if (label.empty()) continue;
        // Later (further right) columns overwrite earlier ones with the same label.
        columns_.insert_or_assign(std::string(label), index + 1);
    }
}

std::optional<std::size_t> LabelLookup::find(std::string_view label) const {
    const auto found = columns_.find(label);
    if (found == columns_.end()) return std::nullopt;
    return found->second;
}

namespace {

// A decimal number written as text, white space around it allowed: "4.2", " -1e3 ", "+0.5".
std::optional<double> parse_decimal(std::string_view text) {
    text = viewer::trim(text);
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string describe_non_number(const xlsx::Cell& cell) {
    switch (cell.type) {
        case xlsx::CellType::Blank:
            return "the cell is empty";
        case xlsx::CellType::Text:
            return "'" + cell.text + "' is not a number";
        case xlsx::CellType::Boolean:
            return "the cell holds the truth value " + cell.as_text() + ", not a number";
        case xlsx::CellType::Error:
            return "the cell holds the error " + cell.text + ", not a number";
        case xlsx::CellType::Date:
            return "the cell holds the date " + cell.as_text() + ", not a number";
        case xlsx::CellType::Number:
            break;
    }
    return "the cell does not hold a number";
}

}  // namespace

std::optional<double> cell_as_real(const xlsx::Cell& cell) {
    if (cell.type == xlsx::CellType::Number) return cell.number;
    if (cell.type == xlsx::CellType::Text) return parse_decimal(cell.text);
    return std::nullopt;
}

double cell_to_real(const xlsx::Cell& cell, std::string_view where) {
    if (const auto value = cell_as_real(cell)) return *value;
    throw viewer::Error("cannot read " + std::string(where) + ": " + describe_non_number(cell));
}

bool cell_holds_value(const xlsx::Cell& cell) {
    switch (cell.type) {
        case xlsx::CellType::Blank:
            return false;
        case xlsx::CellType::Number:
        case xlsx::CellType::Boolean:
            return cell.number != 0.0;
        case xlsx::CellType::Text:
            return !cell.text.empty();
        case xlsx::CellType::Error:
        case xlsx::CellType::Date:
            return true;
    }
    return false;
}

}  // namespace data_service
