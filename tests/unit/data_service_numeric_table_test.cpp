/*
 * Checks how text becomes a numeric table, both from a buffer through parse_numeric_table and from
 * a path through read_numeric_table. A table holds its values row by row in one flat vector with a
 * column count beside it, and bad input surfaces as a viewer::Error whose text is matched by
 * substring. Single values are compared with literals or, bit for bit, with std::from_chars. The
 * file reader is then held against the buffer parser on the same text, so what is established for
 * the parser carries over to files. Tests that need files write them into a temporary folder of
 * their own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#endif

#include "common/error.h"
#include "data_service/numeric_table.h"
#include "support/temp_dir.h"

namespace {

using data_service::NumericTable;
using data_service::parse_numeric_table;
using testing::HasSubstr;

TEST(NumericTable, ReadsTheLayoutsStationFilesComeIn) {
    const struct {
        const char* name;
        std::string text;
        // The width that the rows with values share, or 0 when the text holds no value at all, as
        // with comments or blank lines only.
        std::size_t columns;
        std::vector<double> values;
    } cases[] = {
        {"plain", "1 2 3\n4 5 6\n", 3, {1, 2, 3, 4, 5, 6}},
        {"no final newline", "1 2 3\n4 5 6", 3, {1, 2, 3, 4, 5, 6}},
        {"tabs and runs of spaces", "\t1\t\t2   3  \n 4 5\t6\t\n", 3, {1, 2, 3, 4, 5, 6}},
        {"CRLF line ends", "1 2\r\n3 4\r\n", 2, {1, 2, 3, 4}},
        {"comments and blank lines",
         "# header\n\n  # indented\n1 2 # trailing\n\n3 4#tight\n",
         2,
         {1, 2, 3, 4}},
        {"signs, points and exponents",
         "-1.5e-3 +2.25 .5 -0 3E2 1.\n",
         6,
         {-1.5e-3, 2.25, 0.5, -0.0, 300, 1}},
        {"single line", "0.1 0.2 0.3", 3, {0.1, 0.2, 0.3}},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "7 8\n",
         2,
         {7, 8}},
        {"only comments", "# nothing here\n# at all\n", 0, {}},
        {"empty", "", 0, {}},
        {"blank lines only", "\n \n\t\r\n", 0, {}},
        {"exponent forms", "1e+02 +1E-2 +.5e1 -2.5E+0\n", 4, {100, 0.01, 5, -2.5}},
        {"form feed, vertical tab and trailing blanks", "1\f2\v3 \t \r\n4 5 6\t\n", 3, {1, 2, 3, 4, 5, 6}},
        {"overflowing exponent",
         "1e400 -1e400 1e-400\n",
         3,
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 0.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NumericTable table = parse_numeric_table(c.text, "t.txt");
        EXPECT_EQ(table.columns, c.columns);
        // Vector equality uses double's own ==, for which -0.0 equals 0.0, so the sign of the "-0"
        // case goes unchecked here. The comparison with std::from_chars looks at the bits and does
        // tell them apart.
        EXPECT_EQ(table.values, c.values);
        // A table without columns must report no rows, and the test must not divide by zero to
        // expect that. Otherwise six values in 3 columns make 2 rows.
        EXPECT_EQ(table.rows(), c.columns == 0 ? 0 : c.values.size() / c.columns);
    }
}

// Exact equality is intended, with no tolerance. The second and third values are the largest
// finite double and the smallest positive one, so a parser that overflows or flushes to zero at
// the ends of the range fails here.
TEST(NumericTable, KeepsEveryDigitOfAValue) {
    const NumericTable table =
        parse_numeric_table("0.1 1.7976931348623157e308 4.9406564584124654e-324\n", "t.txt");
    ASSERT_EQ(table.values.size(), 3u);
    EXPECT_EQ(table.values[0], 0.1);
    EXPECT_EQ(table.values[1], std::numeric_limits<double>::max());
    EXPECT_EQ(table.values[2], std::numeric_limits<double>::denorm_min());
}

// Every value must be the double std::from_chars reads from the same text, whatever the way it is
// written: short and long digit runs, exponents at and past the ranges where powers of ten are exact
// doubles, mantissas around 2^53, leading zeros, exponents with a sign and leading zeros.
TEST(NumericTable, ReadsEveryValueAsFromCharsDoes) {
    // Picked by hand for rounding. 9007199254740993 is 2^53 + 1, halfway between two doubles, and
    // must round to the even one, 9007199254740992. 1e22 is the last power of ten that a double
    // holds exactly, so 1e23 and 3e-23 lie just beyond the range where one multiplication or
    // division rounds correctly.
    std::vector<std::string> tokens = {"9007199254740992",
                                       "9007199254740993",
                                       "9007199254740993e-3",
                                       "9007199254740991e-22",
                                       "18014398509481985e-5",
                                       "1e22",
                                       "1e23",
                                       "3e-22",
                                       "3e-23",
                                       "123456789e22",
                                       "0.1e-21",
                                       "0000000000000000000000012.5",
                                       "1234567890123456789",
                                       "12345678901234567890",
                                       "9.999999999999999e22",
                                       "4.9406564584124654e-324",
                                       "2.2250738585072011e-308",
                                       "1.7976931348623157e308",
                                       "-0.0",
                                       "0e99",
                                       "1.e5",
                                       ".5E-3",
                                       "+7.25",
                                       "-.125",
                                       "9.364665e-08",
                                       "1.2E+03",
                                       "1e-008",
                                       "-2.5E+0021",
                                       "2.5e+023",
                                       "7.0e-0015",
                                       "1234567.891e-22",
                                       "1234567.891e-23",
                                       "+1.000000E+000",
                                       "9.007199254740993E+15",
                                       "1.000000000000000000e-3",
                                       "1.0000000000000000000e-3",
                                       "5e+00000000000000000001"};
    // The fixed seed gives the same tokens on every run with a given standard library, so a
    // failure can be repeated. The distributions may produce other values with another library.
    std::mt19937_64 random(2024);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    // Reaches well past 22 on both sides, so the products fall both inside and outside the range
    // of exact powers of ten.
    std::uniform_int_distribution<int> scale(-40, 40);
    // printf's forms, some also with three-digit exponents ("1.5e-008"), as some C libraries write them.
    const struct {
        const char* format;
        bool three_digit_exponent;
    } formats[] = {
        {"%.6e", false},  {"%.17g", false}, {"%.15g", false}, {"%.4f", false}, {"%g", false},
        {"%.0f", false},  {"%.20e", false}, {"%.3E", false},  {"%e", false},   {"%.7E", false},
        {"%.15e", false}, {"%+.6e", false}, {"%.6e", true},   {"%.7E", true},  {"%.15e", true},
    };
    // Roomy enough for the longest form: "%.4f" of a value near 1e41 takes a sign, some 42 digits,
    // the point and four decimals.
    char text[128];
    for (int i = 0; i < 30000; ++i) {
        const double value = mantissa(random) * std::pow(10.0, scale(random));
        // Takes the formats in turn, so the 15 of them get 2000 values each.
        const auto& format = formats[static_cast<std::size_t>(i) % std::size(formats)];
        std::snprintf(text, sizeof text, format.format, value);
        std::string token = text;
        if (format.three_digit_exponent) {
            // printf writes a sign and at least two digits after the letter. In "1.500000e-08" the
            // letter is at 8, so digits is 10 and the inserted zero gives "1.500000e-008", the
            // same value in a longer spelling.
            const std::size_t digits = token.find_first_of("eE") + 2;  // past the letter and the sign
            token = token.substr(0, digits) + "0" + token.substr(digits);
        }
        tokens.push_back(std::move(token));
    }
    std::string table;
    // One token to a line makes a table of one column, so values[i] belongs to tokens[i].
    for (const auto& token : tokens) table += token + "\n";
    const NumericTable parsed = parse_numeric_table(table, "t.txt");
    ASSERT_EQ(parsed.values.size(), tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view token = tokens[i];
        // std::from_chars takes a leading minus but not a leading plus, which the table format
        // allows. Without this step "+7.25" would leave expected at 0.
        const std::string_view digits = token.substr(token.starts_with('+') ? 1 : 0);
        double expected = 0.0;
        std::from_chars(digits.data(), digits.data() + digits.size(), expected);
        // Comparing bits catches an error in the last binary digit as well as a lost sign on zero.
        // The assertion stops at the first mismatch instead of reporting thousands.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(parsed.values[i]), std::bit_cast<std::uint64_t>(expected))
            << tokens[i];
    }
}

// NaN is unequal even to itself, so it needs isnan rather than EXPECT_EQ. A plus is accepted
// before a word too, as "+nan" shows.
TEST(NumericTable, ReadsNotANumberAndInfinities) {
    const NumericTable table = parse_numeric_table("nan inf -inf +nan\n", "t.txt");
    ASSERT_EQ(table.values.size(), 4u);
    EXPECT_TRUE(std::isnan(table.values[0]));
    EXPECT_EQ(table.values[1], std::numeric_limits<double>::infinity());
    EXPECT_EQ(table.values[2], -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(table.values[3]));
}

TEST(NumericTable, RejectsWordsAndRaggedRowsNamingFileLineAndText) {
    const struct {
        const char* name;
        std::string text;
        // Any part of the expected message will do. Some cases spell it out from the start with
        // the file name, others give only the end.
        std::string message;
    } cases[] = {
        {"word among numbers", "1 2 3\n# c\n4 abc 6\n",
         "cannot read table 'ARCO.txt' line 3: 'abc' is not a number"},
        {"number glued to a word", "1 2 3x\n", "line 1: '3x' is not a number"},
        {"comma decimal", "1,5 2\n", "line 1: '1,5' is not a number"},
        {"lone sign", "1 - 2\n", "line 1: '-' is not a number"},
        {"double sign", "+-1 2\n", "line 1: '+-1' is not a number"},
        {"hexadecimal", "0x10 2\n", "line 1: '0x10' is not a number"},
        {"dangling exponent", "1e 2\n", "line 1: '1e' is not a number"},
        {"fewer values", "1 2 3\n4 5\n", "cannot read table 'ARCO.txt' line 2: 2 values where line 1 has 3"},
        {"more values after comments", "# h\n1 2\n\n3 4 5\r\n", "line 4: 3 values where line 2 has 2"},
        {"no-break space is no separator",
         "1\xC2\xA0"
         "2 3\n",
         "line 1: '1\xC2\xA0"
         "2' is not a number"},
        {"plus before a sign of its own", "1 +-2\n", "line 1: '+-2' is not a number"},
        {"lone plus at the end of a line", "1 +\n", "line 1: '+' is not a number"},
        {"word on a last line without a line feed", "1 2\n3 x", "line 2: 'x' is not a number"},
        {"long word is shortened", "1 " + std::string(100, 'z') + "\n",
         "'" + std::string(40, 'z') + "...' is not"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parse_numeric_table(c.text, "ARCO.txt");
            // Without this a text that is wrongly accepted would pass unnoticed, since the only
            // other check sits in the catch block.
            ADD_FAILURE() << "no error";
        } catch (const viewer::Error& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message));
        }
    }
}

TEST(NumericTable, ReadsAFileAndNamesItInErrors) {
    test_support::TempDir dir;
    // The header names four things but the rows hold three values: the width comes from the data,
    // not from the comment.
    test_support::write_text_file(dir / "ok.txt", "# t ew ns ud\n0.1 0.2 0.3\n0.4 0.5 0.6\n");
    const NumericTable table = data_service::read_numeric_table(dir / "ok.txt");
    EXPECT_EQ(table.columns, 3u);
    EXPECT_EQ(table.rows(), 2u);

    test_support::write_text_file(dir / "bad_SA.txt", "0.1 1 2 3\n0.2 1 2 oops\n");
    // The inner catch checks the message and rethrows, so that EXPECT_THROW can still check the
    // type and fail if nothing is thrown.
    EXPECT_THROW(
        {
            try {
                data_service::read_numeric_table(dir / "bad_SA.txt");
            } catch (const viewer::Error& error) {
                // The quote stands directly before the name, so the message must give the file
                // name without its folder.
                EXPECT_THAT(error.what(), HasSubstr("'bad_SA.txt' line 2: 'oops' is not a number"));
                throw;
            }
        },
        viewer::Error);
    // A file that is not there must be an error, not an empty table.
    EXPECT_THROW(data_service::read_numeric_table(dir / "missing.txt"), viewer::Error);
}

// Each text goes through the parser three ways: from a file, as a view into a longer string and
// from an allocation of exactly its size. The row count must come out the same each time.
TEST(NumericTable, ReadsToTheEndOfWhatItOpened) {
    test_support::TempDir dir;
    const struct {
        const char* name;
        std::string text;
        std::size_t rows;
    } cases[] = {
        {"last line without a line feed", "1 2 3\n4 5 6", 2},
        {"comment without a line feed", "1 2 3\n# end", 1},
        {"one value, nothing else", "7", 1},
        {"last value with an exponent, no line feed", "1 2 3\n4 5 6.25e-1", 2},
        {"trailing blanks, no line feed", "1 2 3\n4 5 6 \t\r", 2},
        {"value ending in a point, no line feed", "1 2 3\n4 5 6.", 2},
        {"empty", "", 0},
        {"larger than one read", std::string(3'000'000, ' ') + "1 2 3\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::write_text_file(dir / "t.txt", c.text);
        EXPECT_EQ(data_service::read_numeric_table(dir / "t.txt").rows(), c.rows);
        // The same bytes inside a larger buffer: nothing past the end is read.
        const std::string padded = c.text + "\n8 9\n";
        // Reading on into the padding would show: after "1 2 3\n4 5 6" it would meet the row "8 9"
        // of another width and throw, and the empty text would gain a row.
        EXPECT_EQ(parse_numeric_table(std::string_view(padded).substr(0, c.text.size()), "t.txt").rows(),
                  c.rows);
        // And in a buffer of exactly its size, where a sanitizer sees any byte read past the end.
        const std::unique_ptr<char[]> exact(new char[c.text.size()]);
        // The copy has no terminating zero, unlike a std::string, whose data has one just past its
        // end that could hide a read one byte too far. For the empty text this is a valid
        // allocation of length zero.
        std::memcpy(exact.get(), c.text.data(), c.text.size());
        EXPECT_EQ(parse_numeric_table({exact.get(), c.text.size()}, "t.txt").rows(), c.rows);
    }
    // Values cut short by the end of the text.
    for (const std::string text : {"1 2e", "1 2.5e+", "1 -", "1 +"}) {
        SCOPED_TRACE(text);
        const std::unique_ptr<char[]> exact(new char[text.size()]);
        std::memcpy(exact.get(), text.data(), text.size());
        // Each text ends where a number still needs a digit. The parser must reject the word from
        // the bytes it has, without looking at the next one.
        EXPECT_THROW(parse_numeric_table({exact.get(), text.size()}, "t.txt"), viewer::Error);
    }
}

// Rows of "%.6e" values in the layout of a record file, of varying width so that values and line ends
// fall on every offset of a read block.
std::string record_rows(std::size_t bytes, const char* line_end) {
    std::string text = "# EW NS UD (g)" + std::string(line_end);
    char row[96];
    // Stops after the row that reaches the wanted size, so the text may run slightly over it but
    // ends with a complete line.
    for (int k = 0; text.size() < bytes; ++k) {
        // The first term cycles through seven values from negative to positive, which moves the
        // minus signs and so changes the width. The small k term makes the digits differ from row
        // to row, so a block that was repeated or skipped would alter the values.
        const double a = (k % 7 - 3) * 1.234567e-3 + k * 1e-9;
        std::snprintf(row, sizeof row, "%.6e %s%.6e\t%.6e%s%s", a, k % 3 == 0 ? " " : "", -a * 1e5, a * 1e-7,
                      k % 5 == 0 ? "  " : "", line_end);
        text += row;
    }
    return text;
}

TEST(NumericTable, FileReadInBlocksGivesWhatTheWholeTextGives) {
    test_support::TempDir dir;
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"LF rows", record_rows(1'200'000, "\n")},
        {"CRLF rows without a final line end", record_rows(1'200'000, "\r\n") + "1 2 3"},
        {"byte order mark", "\xEF\xBB\xBF" + record_rows(700'000, "\n")},
        {"a row longer than a block",
         [] {
             // Each piece is 14 characters, so the loop ends at exactly 700,000 after 50,000
             // values. Both rows are built from this string and so have equal widths.
             std::string row;
             while (row.size() < 700'000) row += "-1.500000e+00 ";
             return "# wide\n" + row + "\n" + row;
         }()},
        {"a comment longer than a block", "#" + std::string(600'000, 'c') + "\n1 2\n3 4\n"},
        // The read buffer is kept from one table to the next: what an earlier, longer table left in it
        // never counts.
        {"a short table after long ones", "# short\n1 2\n3 4"},
        {"a row longer than the buffer a thread keeps",
         [] {
             std::string row;
             while (row.size() < 1'500'000) row += "2.5e-3 ";
             return row + "\n" + row + "\n";
         }()},
        {"a short table after that",
         "\xEF\xBB\xBF"
         "7 8 9\n10 11 12\n"},
    };
    // The cases run in array order on one thread. The short tables check for leftovers only
    // because longer ones come before them, so keep that order.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::write_text_file(dir / "t.txt", c.text);
        const NumericTable expected = parse_numeric_table(c.text, "t.txt");
        const NumericTable table = data_service::read_numeric_table(dir / "t.txt");
        // Guards the comparison itself: two empty tables would also be equal.
        EXPECT_GT(expected.rows(), 1u);
        EXPECT_EQ(table.columns, expected.columns);
        EXPECT_TRUE(table.values == expected.values);  // element by element, without printing megabytes
    }

    // Lines are counted across blocks.
    std::string text = record_rows(900'000, "\n");
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // The row has the right number of values, so its only fault is the last word. That word starts
    // like a number, and the message must quote all of it, not just the part after "3.5".
    text += "1 2 3.5.5\n";
    test_support::write_text_file(dir / "late.txt", text);
    try {
        data_service::read_numeric_table(dir / "late.txt");
        ADD_FAILURE() << "no error";
    } catch (const viewer::Error& error) {
        EXPECT_THAT(error.what(),
                    HasSubstr("'late.txt' line " + std::to_string(lines + 1) + ": '3.5.5' is not a number"));
    }
}

}  // namespace
