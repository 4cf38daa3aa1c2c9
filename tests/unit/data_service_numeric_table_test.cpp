#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include <thread>
#include <cerrno>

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
        {"overflowing exponent",
         "1e400 -1e400 1e-400\n",
         3,
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 0.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NumericTable table = parse_numeric_table(c.text, "t.txt");
        EXPECT_EQ(table.columns, c.columns);
        EXPECT_EQ(table.values, c.values);
        EXPECT_EQ(table.rows(), c.columns == 0 ? 0 : c.values.size() / c.columns);
    }
}

TEST(NumericTable, KeepsEveryDigitOfAValue) {
    const NumericTable table =
        parse_numeric_table("0.1 1.7976931348623157e308 4.9406564584124654e-324\n", "t.txt");
    ASSERT_EQ(table.values.size(), 3u);
    EXPECT_EQ(table.values[0], 0.1);
    EXPECT_EQ(table.values[1], std::numeric_limits<double>::max());
    EXPECT_EQ(table.values[2], std::numeric_limits<double>::denorm_min());
}

TEST(NumericTable, RejectsWordsAndRaggedRowsNamingFileLineAndText) {
    const struct {
        const char* name;
        std::string text;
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
        {"long word is shortened", "1 " + std::string(100, 'z') + "\n",
         "'" + std::string(40, 'z') + "...' is not"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parse_numeric_table(c.text, "ARCO.txt");
            ADD_FAILURE() << "no error";
        } catch (const viewer::Error& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message));
        }
    }
}

TEST(NumericTable, ReadsAFileAndNamesItInErrors) {
    test_support::TempDir dir;
    test_support::write_text_file(dir / "ok.txt", "# t ew ns ud\n0.1 0.2 0.3\n0.4 0.5 0.6\n");
    const NumericTable table = data_service::read_numeric_table(dir / "ok.txt");
    EXPECT_EQ(table.columns, 3u);
    EXPECT_EQ(table.rows(), 2u);

    test_support::write_text_file(dir / "bad_SA.txt", "0.1 1 2 3\n0.2 1 2 oops\n");
    EXPECT_THROW(
        {
            try {
                data_service::read_numeric_table(dir / "bad_SA.txt");
            } catch (const viewer::Error& error) {
                EXPECT_THAT(error.what(), HasSubstr("'bad_SA.txt' line 2: 'oops' is not a number"));
                throw;
            }
        },
        viewer::Error);
    EXPECT_THROW(data_service::read_numeric_table(dir / "missing.txt"), viewer::Error);
}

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
        {"empty", "", 0},
        {"larger than one read", std::string(3'000'000, ' ') + "1 2 3\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::write_text_file(dir / "t.txt", c.text);
        EXPECT_EQ(data_service::read_numeric_table(dir / "t.txt").rows(), c.rows);
        // The same bytes inside a larger buffer: nothing past the end is read.
        const std::string padded = c.text + "\n8 9\n";
        EXPECT_EQ(parse_numeric_table(std::string_view(padded).substr(0, c.text.size()), "t.txt").rows(), c.rows);
    }
}

}  // namespace
