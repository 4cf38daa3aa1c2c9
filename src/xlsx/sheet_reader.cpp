/*
 * Turns the XML of one worksheet into rows of typed cells. SheetParser walks the rows and cells,
 * works out each position from its reference or from the one before it, and grows the storage to
 * fit. Each cell is then converted according to its type attribute, with shared strings, formats
 * and the date system taken from the context. Anything that cannot be read raises FormatError,
 * mostly with the cell's name in the message, so no partial sheet is returned.
 */
#include "xlsx/sheet_reader.h"

#include <charconv>
#include <cmath>

#include "xlsx/format_error.h"
#include "xlsx/xml_helpers.h"

namespace xlsx::detail {
namespace {

// The largest sheet the format allows (column XFD, row 1048576). Numbers beyond them are damage,
// and refusing them keeps a bad reference from allocating millions of rows.
constexpr std::size_t MAX_ROWS = 1'048'576;
constexpr std::size_t MAX_COLUMNS = 16'384;
constexpr std::size_t MAX_COLUMN_LETTERS = 3;
constexpr int LETTERS = 26;

// Returns a view into the same characters, so the result lives no longer than the text passed in.
std::string_view trimmed(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The whole text has to be digits: "12a", "-1" and an empty string are refused. After a failure,
// out may already hold the leading digits and must not be used.
bool parse_whole_number(std::string_view text, std::size_t& out) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc{} && end == text.data() + text.size();
}

// Column letters count from 1 and have no zero, hence the subtraction before each division. Column
// 28 gives 'B' from 27 % 26 = 1, then 27 / 26 = 1 gives 'A', making "AB".
std::string column_name(std::size_t column) {
    std::string name;
    for (; column > 0; column = (column - 1) / LETTERS)
        name.insert(name.begin(), static_cast<char>('A' + (column - 1) % LETTERS));
    return name;
}

std::string cell_name(std::size_t row, std::size_t column) {
    return column_name(column) + std::to_string(row);
}

// Good for one sheet: read hands its collected rows over at the end. It keeps a view of the part
// name and a reference to the context, so both must outlive it.
class SheetParser {
  public:
    SheetParser(std::string_view part, const SheetContext& context) : part_(part), context_(context) {}

    std::vector<Row> read(pugi::xml_node worksheet) {
        if (!has_local_name(worksheet, "worksheet") && !has_local_name(worksheet, "chartsheet") &&
            !has_local_name(worksheet, "dialogsheet") && !has_local_name(worksheet, "macrosheet"))
            throw FormatError("the part '" + std::string(part_) + "' is not a worksheet");
        std::size_t previous_row = 0;
        for (pugi::xml_node row : child_named(worksheet, "sheetData").children()) {
            if (!has_local_name(row, "row")) continue;
            // A row without a number follows the one before it: after row 5 comes row 6. Without
            // sheetData the loop does not run and the sheet has no rows.
            std::size_t number = previous_row + 1;
            if (const pugi::xml_attribute r = row.attribute("r")) {
                if (!parse_whole_number(trimmed(r.value()), number) || number == 0 || number > MAX_ROWS)
                    throw FormatError("row number '" + std::string(r.value()) + "' is not valid");
            } else if (number > MAX_ROWS) {
                throw FormatError("the sheet has more than " + std::to_string(MAX_ROWS) + " rows");
            }
            previous_row = number;
            read_row(row, number);
        }
        // rows_ is a member, so without the explicit move the whole sheet would be copied.
        return std::move(rows_);
    }

  private:
    // Storage only grows, so rows may arrive in any order and skipped numbers become empty rows.
    // The reference is valid until the next growth, which is why read_row fetches it once per row.
    Row& row_storage(std::size_t number) {
        if (rows_.size() < number) rows_.resize(number);
        return rows_[number - 1];
    }

    void read_row(pugi::xml_node row_node, std::size_t number) {
        Row& row = row_storage(number);
        std::size_t previous_column = 0;
        for (pugi::xml_node cell : row_node.children()) {
            if (!has_local_name(cell, "c")) continue;
            std::size_t column = previous_column + 1;
            if (const pugi::xml_attribute r = cell.attribute("r")) {
                // Only the column is taken from the reference; the cell is stored in the row that
                // encloses it.
                std::size_t referenced_row = 0;
                if (!parse_cell_reference(r.value(), referenced_row, column))
                    throw FormatError("cell reference '" + std::string(r.value()) + "' in row " +
                                      std::to_string(number) + " is not valid");
            } else if (column > MAX_COLUMNS) {
                throw FormatError("row " + std::to_string(number) + " has more than " +
                                  std::to_string(MAX_COLUMNS) + " cells");
            }
            previous_column = column;
            // Cells may come out of order, so the row is never shortened. Gaps are filled with
            // default cells.
            if (row.size() < column) row.resize(column);
            read_cell(cell, row[column - 1], number, column);
        }
    }

    [[noreturn]] void bad_cell(std::size_t row, std::size_t column, const std::string& what) const {
        throw FormatError("cell " + cell_name(row, column) + " " + what);
    }

    double number_of(std::string_view text, std::size_t row, std::size_t column) const {
        const std::string_view digits = trimmed(text);
        std::string_view parsed = digits;
        // from_chars does not accept a leading plus sign, so it is removed first.
        if (!parsed.empty() && parsed.front() == '+') parsed.remove_prefix(1);
        double value = 0.0;
        const auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
        // All of the text must be used up. from_chars also understands "inf" and "nan", so a
        // finite result has to be checked for separately.
        if (parsed.empty() || error != std::errc{} || end != parsed.data() + parsed.size() ||
            !std::isfinite(value))
            bad_cell(row, column, "holds '" + std::string(digits) + "', which is not a number");
        return value;
    }

    DateFormat format_of(pugi::xml_node cell) const {
        const unsigned style = cell.attribute("s").as_uint(0);
        // A style index beyond the table counts as a plain number format, so the cell is still
        // read.
        return style < context_.cell_formats.size() ? context_.cell_formats[style] : DateFormat{};
    }

    void read_cell(pugi::xml_node node, Cell& cell, std::size_t row, std::size_t column) {
        // Starting from a fresh cell means that a second cell at the same position replaces the
        // first completely.
        cell = Cell{};
        const std::string_view type = node.attribute("t").value();
        const pugi::xml_node value_node = child_named(node, "v");
        const std::string_view value = value_node.child_value();

        // Inline text is also recognised when the type is missing but an "is" element stands where
        // the value would be.
        if (type == "inlineStr" || (type.empty() && !value_node && child_named(node, "is"))) {
            cell.type = CellType::Text;
            cell.text = string_item_text(child_named(node, "is"));
            return;
        }
        if (!value_node) return;  // a formula never calculated, or a cell that holds only a style

        if (type.empty() || type == "n") {
            // A value of nothing but white space leaves the cell blank instead of failing as a bad
            // number.
            if (trimmed(value).empty()) return;
            set_number(cell, number_of(value, row, column), format_of(node));
        } else if (type == "s") {
            std::size_t index = 0;
            if (!parse_whole_number(trimmed(value), index))
                bad_cell(row, column,
                         "refers to shared string '" + std::string(value) + "', which is not an index");
            // The index counts from 0, so with 10 shared strings the last valid one is 9.
            if (index >= context_.shared_strings.size())
                bad_cell(row, column,
                         "refers to shared string " + std::to_string(index) + ", but the workbook has " +
                             std::to_string(context_.shared_strings.size()));
            cell.type = CellType::Text;
            cell.text = context_.shared_strings[index];
        } else if (type == "str") {
            // This type carries its text in the cell itself, unlike "s", which carries an index.
            cell.type = CellType::Text;
            cell.text = decode_escapes(value);
        } else if (type == "b") {
            // True is stored as 1.0, while false keeps the number of the fresh cell. Other
            // spellings are refused.
            const std::string_view flag = trimmed(value);
            cell.type = CellType::Boolean;
            if (flag == "1" || flag == "true")
                cell.number = 1.0;
            else if (flag != "0" && flag != "false")
                bad_cell(row, column, "holds '" + std::string(flag) + "', which is not a boolean");
        } else if (type == "e") {
            cell.type = CellType::Error;
            cell.text = std::string(trimmed(value));
        } else if (type == "d") {
            set_iso_date(cell, trimmed(value), format_of(node), row, column);
        } else {
            bad_cell(row, column, "has the unknown type '" + std::string(type) + "'");
        }
    }

    void set_number(Cell& cell, double number, DateFormat format) const {
        // The raw number is stored before the format is considered, so a date cell keeps its
        // serial too: 45000 in a date format becomes 2023-03-15 with the number still 45000.
        cell.number = number;
        cell.type = CellType::Number;
        if (!format.is_date) return;
        // A serial outside the calendar (negative, say) is shown by spreadsheets as an error mark,
        // not a date; the number is kept as it is.
        if (const auto date = date_time_from_serial(number, context_.date_system, format.has_time)) {
            cell.type = CellType::Date;
            cell.date = *date;
        }
    }

    void set_iso_date(Cell& cell, std::string_view text, DateFormat format, std::size_t row,
                      std::size_t column) const {
        if (text.empty()) return;
        const auto parsed = parse_iso_date_time(text, context_.date_system);
        if (!parsed)
            bad_cell(row, column, "holds '" + std::string(text) + "', which is not an ISO 8601 date");
        cell.type = CellType::Date;
        cell.number = parsed->serial;
        cell.date = parsed->value;
        // A date format decides whether the time is shown; otherwise the text does.
        // "2023-03-15T00:00:00" under "yyyy-mm-dd" is therefore marked as having no time.
        cell.date.has_time = format.is_date ? format.has_time : parsed->has_time_part;
    }

    std::string_view part_;
    const SheetContext& context_;
    std::vector<Row> rows_;
};

}  // namespace

bool parse_cell_reference(std::string_view reference, std::size_t& row, std::size_t& column) {
    std::size_t pos = 0;
    column = 0;
    // One letter more than allowed is read, so that a fourth letter is noticed and refused while
    // the column number stays small.
    while (pos < reference.size() && pos < MAX_COLUMN_LETTERS + 1) {
        char c = reference[pos];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') break;
        // Letters are digits of base 26 with A as 1: "AB" gives 1 * 26 + 2 = 28.
        column = column * LETTERS + static_cast<std::size_t>(c - 'A' + 1);
        ++pos;
    }
    // Three letters can still go too far: XFD is 16384 and accepted, XFE is 16385 and refused.
    if (pos == 0 || pos > MAX_COLUMN_LETTERS || column > MAX_COLUMNS) return false;
    // What follows the letters must be a plain row number, so "C" and "C$7" are both refused.
    return parse_whole_number(reference.substr(pos), row) && row >= 1 && row <= MAX_ROWS;
}

std::vector<Row> read_sheet_rows(std::string& xml, std::string_view part, const SheetContext& context) {
    pugi::xml_document document;
    parse_xml(document, xml, part);
    return SheetParser(part, context).read(document.document_element());
}

}  // namespace xlsx::detail
