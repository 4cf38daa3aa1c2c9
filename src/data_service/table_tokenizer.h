#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "data_service/numeric_table.h"
#include "data_service/plain_decimal.h"

namespace data_service {

// Turns the text of a numeric table into its values, a piece at a time, straight from the bytes given:
// every piece but the last ends just after a line feed, so that no line, and no value, is split between
// two pieces. Lines are counted across pieces for the error messages.
class TableTokenizer {
  public:
    // `expected_bytes` is the likely size of the whole text, to size the table by; 0 when unknown.
    TableTokenizer(std::string_view source_name, std::size_t expected_bytes);

    // Reads the lines in [begin, end). Throws viewer::Error naming the source, the line and the text
    // for a value that is not a number or a row whose width differs from the first row's.
    void parse_lines(const char* begin, const char* end);

    // The table read so far; the tokenizer is spent.
    NumericTable finish() { return std::move(table_); }

  private:
    // Reads the lines in [begin, end); unless `Bounded`, the last byte is a line feed and scans end at it.
    template <bool Bounded>
    void scan_lines(const char* begin, const char* end);
    // A number std::from_chars reads, or a null stop.
    [[gnu::noinline]] static PlainDecimal read_number(const char* number, const char* end);
    void end_row(std::size_t count, std::size_t line_bytes);
    [[noreturn]] void fail_value(const char* token, const char* end) const;
    [[noreturn]] void fail(const std::string& what) const;

    std::string source_name_;
    std::size_t expected_bytes_;
    std::size_t line_ = 0;
    std::size_t first_data_line_ = 0;
    NumericTable table_;
};

}  // namespace data_service
