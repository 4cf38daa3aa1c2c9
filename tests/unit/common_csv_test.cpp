#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "common/csv.h"

namespace {

TEST(CsvField, QuotesAsRfc4180Asks) {
    struct Case {
        std::string text;
        std::string field;
        const char* why;
    };
    const Case cases[] = {
        {"PGA (g)", "PGA (g)", "plain text stays as it is"},
        {"", "", "an empty field stays empty"},
        {"EW, NS", "\"EW, NS\"", "a comma is quoted"},
        {"say \"hi\"", "\"say \"\"hi\"\"\"", "an inner double quote is doubled inside quotes"},
        {"\"", "\"\"\"\"", "a lone double quote"},
        {"two\nlines", "\"two\nlines\"", "a line feed is quoted"},
        {"two\r\nlines", "\"two\r\nlines\"", "a carriage return is quoted"},
        {"T (s) after band-pass 0.1\u201325 Hz", "T (s) after band-pass 0.1\u201325 Hz", "UTF-8 passes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(viewer::csv_field(c.text), c.field);
    }
}

TEST(CsvNumber, ShortestRoundTripTextAndEmptyWhenNotFinite) {
    for (const double value : {0.1, 1.0 / 3.0, -2.5e-7, 981.0, 1e300, 5e-324}) {
        const std::string text = viewer::csv_number(value);
        double back = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, value) << text;
    }
    EXPECT_EQ(viewer::csv_number(0.1), "0.1");
    EXPECT_EQ(viewer::csv_number(1e-7), "1e-07");
    EXPECT_EQ(viewer::csv_number(-0.0), "-0");
    EXPECT_EQ(viewer::csv_number(std::numeric_limits<double>::quiet_NaN()), "");
    EXPECT_EQ(viewer::csv_number(-std::numeric_limits<double>::infinity()), "");
}

}  // namespace
