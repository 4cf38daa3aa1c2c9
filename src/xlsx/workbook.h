#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// A calendar date and time of day, as a cell with a date or time number format stands for it.
// The time is rounded to the millisecond. A value under one day under a time-only format ("h:mm")
// keeps the calendar day of serial 0: 1899-12-31 in the 1900 date system, 1904-01-01 in the 1904 one.
struct DateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    double second = 0.0;
    bool has_time = false;  // the cell's format shows a time of day

    std::string iso_date() const;  // "YYYY-MM-DD"
    bool operator==(const DateTime&) const = default;
};

enum class CellType { Blank, Number, Text, Boolean, Error, Date };

// One stored cell value: what the file holds, never recalculated. A formula cell holds its cached result;
// one saved without a result is blank. A number is a Date when the cell's number format shows a date or
// a time and the serial lies in the calendar (0 up to 9999-12-31); otherwise it stays a Number.
struct Cell {
    CellType type = CellType::Blank;
    double number = 0.0;  // Number and Date (the serial number), Boolean as 0 or 1
    std::string text;     // Text, and Error ("#N/A", "#DIV/0!", ...)
    DateTime date;        // Date

    bool is_blank() const { return type == CellType::Blank; }
    // The value as text: Text as stored, Number in shortest round-trip form ("4.2", "12"),
    // Boolean "TRUE"/"FALSE", Date as "YYYY-MM-DD" or "YYYY-MM-DD hh:mm:ss" (with ".fff" only when the
    // time has milliseconds), Error its code, Blank "".
    std::string as_text() const;
};

// Cells of one row by column, index 0 being column A, up to the last cell the file stores for the row.
// Columns missing in the file are blank cells.
using Row = std::vector<Cell>;

// One worksheet, parsed whole when first asked for. Rows are numbered from 1.
class Sheet {
  public:
    const std::string& name() const { return name_; }
    // Number of the last stored row (an empty <row> element counts), 0 for a sheet without rows.
    std::size_t last_row() const { return rows_.size(); }
    // Row `number` (from 1); an empty row for a number that the file does not store.
    const Row& row(std::size_t number) const;
    // Convenience: the cell at row `number` (from 1) and column `column` (from 1); blank when absent.
    const Cell& cell(std::size_t number, std::size_t column) const;

  private:
    friend class Workbook;
    std::string name_;
    std::vector<Row> rows_;  // rows_[0] is row 1
};

// A read-only XLSX workbook. Opening reads the file whole into memory (the file is closed again at
// once) and reads the workbook's structure: sheet names, date system, and that every sheet's part is
// present. Shared strings, styles and each sheet are parsed on first access to a sheet and kept.
// A damaged file throws viewer::Error whose message names the file and what is wrong with it.
// A workbook is meant for one thread at a time; it shares no state with any other workbook.
class Workbook {
  public:
    static Workbook open_file(const std::filesystem::path& path);
    // `display_name` names the workbook in error messages (a URL, say).
    static Workbook open_bytes(std::string bytes, std::string display_name);

    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;
    ~Workbook();

    // Sheet names in workbook order.
    const std::vector<std::string>& sheet_names() const;
    bool has_sheet(std::string_view name) const;
    // Throws viewer::Error when there is no such sheet or its part cannot be read.
    const Sheet& sheet(std::string_view name) const;
    const Sheet& sheet_at(std::size_t index) const;

  private:
    struct State;
    explicit Workbook(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace xlsx
