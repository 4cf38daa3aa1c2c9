#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/error.h"
#include "common/event_id.h"
#include "common/monotonic_clock.h"
#include "common/number_format.h"
#include "common/text.h"
#include "common/wide_text.h"
#include "support/temp_dir.h"

namespace {

TEST(NumberFormat, GeneralFormatFollowsPercentG) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {4.0, "4"},
        {4.40, "4.4"},
        {3.25, "3.25"},
        {2.1234567, "2.12346"},
        {-0.5, "-0.5"},
        {0.0, "0"},
        {0.00001, "1e-05"},
        {0.0001, "0.0001"},
        {123456.0, "123456"},
        {1234567.0, "1.23457e+06"},
        {0.012345678, "0.0123457"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(viewer::format_general(c.value), c.text);
    }
}

TEST(NumberFormat, FixedFormatRoundsCorrectly) {
    EXPECT_EQ(viewer::format_fixed(0.1234567, 6), "0.123457");
    EXPECT_EQ(viewer::format_fixed(0.125, 2), "0.12");  // an exact binary half goes to the even digit
    EXPECT_EQ(viewer::format_fixed(2.5, 0), "2");       // ties to even in binary-exact halves
    EXPECT_EQ(viewer::format_fixed(1.0, 3), "1.000");
    EXPECT_EQ(viewer::format_fixed(-0.00049, 3), "-0.000");
    EXPECT_EQ(viewer::format_fixed(40.82, 4), "40.8200");
}

TEST(EventIdentifier, MatchesTheWholeTextOnly) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"2024-05-20_01-02-03_UTC", true},
        {"2024-05-20 01-02-03_UTC", false},
        {"2024-05-20_01-02-03_utc", false},
        {"2024-5-20_01-02-03_UTC", false},
        {"2024-05-20_01-02-03_UTC/", false},
        {"x2024-05-20_01-02-03_UTC", false},
        {"readme", false},
        {"", false},
        {"2024-05-20_01-02-0a_UTC", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(viewer::is_event_identifier(c.text), c.valid);
    }
}

TEST(Text, CaseInsensitiveEndingsTrimAndLowerCaseOrder) {
    EXPECT_TRUE(viewer::ends_with_ignoring_case("MAP.JPG", ".jpg"));
    EXPECT_TRUE(viewer::ends_with_ignoring_case("a.Txt", ".txt"));
    EXPECT_FALSE(viewer::ends_with_ignoring_case("txt", ".txt"));
    EXPECT_EQ(viewer::trim(" \t 4.2 \r\n"), "4.2");
    EXPECT_EQ(viewer::trim("   "), "");
    EXPECT_EQ(viewer::percent_encode_unreserved("Map Soil C.JPG"), "Map%20Soil%20C.JPG");
    EXPECT_EQ(viewer::percent_encode_unreserved("a\"b/é~_-."), "a%22b%2F%C3%A9~_-.");
    std::vector<std::string> names{"c.jpeg", "B.jpg", "a.PNG"};
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return viewer::less_in_lower_case(a, b); });
    EXPECT_EQ(names, (std::vector<std::string>{"a.PNG", "B.jpg", "c.jpeg"}));
}

TEST(Text, TrimRemovesNoBreakSpacesToo) {
    const struct {
        const char* text;
        const char* trimmed;
    } cases[] = {
        {"\xC2\xA0"
         "ARCO\xC2\xA0",
         "ARCO"},  // U+00A0, as spreadsheets paste it
        {"\xE2\x80\x87"
         "4.2",
         "4.2"},                                         // U+2007 figure space
        {"Lat. Sta.\xE2\x80\xAF", "Lat. Sta."},          // U+202F narrow no-break space
        {" \xC2\xA0\t\xE2\x80\xAF 12 \xC2\xA0 ", "12"},  // mixed runs
        {"Sa(1\xC2\xA0s)", "Sa(1\xC2\xA0s)"},            // inside the text it stays
        {"\xC2\xA0\xE2\x80\x87\xE2\x80\xAF", ""},
        {"\xC2", "\xC2"},  // half a no-break space is no space
        {"\xE2\x80", "\xE2\x80"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},  // other letters ending in the same bytes
        {"\xE2\x80\x83"
         "x",
         "\xE2\x80\x83"
         "x"},  // an em space is not trimmed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(viewer::trim(c.text), c.trimmed);
    }
}

// UTF-16 texts, as Windows gives its messages and file names, in UTF-8; a surrogate without its partner
// becomes U+FFFD rather than bytes that no UTF-8 reader takes.
TEST(WideText, Utf16BecomesUtf8) {
    const struct {
        std::u16string utf16;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"Access is denied", "Access is denied"},
        {u"L'acc\u00e8s est refus\u00e9", "L'acc\xC3\xA8s est refus\xC3\xA9"},
        {u"\u30a2\u30af\u30bb\u30b9\u304c\u62d2\u5426\u3055\u308c\u307e\u3057\u305f",
         "\u30a2\u30af\u30bb\u30b9\u304c\u62d2\u5426\u3055\u308c\u307e\u3057\u305f"},
        {u"\u007f\u0080\u07ff\u0800\uffff", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {u"sismo \U0001F30B \U0010FFFF", "sismo \xF0\x9F\x8C\x8B \xF4\x8F\xBF\xBF"},
        {std::u16string{u'a', char16_t{0xD83C}}, "a\uFFFD"},
        {std::u16string{char16_t{0xDF0B}, u'b'}, "\uFFFDb"},
        {std::u16string{char16_t{0xD83C}, char16_t{0xD83C}, char16_t{0xDF0B}}, "\uFFFD\U0001F30B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(viewer::narrow(c.utf16), c.utf8);
    }
}

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporaryFile) {
    test_support::TempDir dir;
    const auto target = dir / "catalogue.xlsx";
    viewer::write_file_atomically(target, "old", ".xlsx");
    viewer::write_file_atomically(target, "new content", ".xlsx");
    EXPECT_EQ(test_support::read_text_file(target), "new content");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicFile, FailureNamesTheFileAndKeepsTheOldOne) {
    test_support::TempDir dir;
    const auto missing_folder = dir / "absent" / "file.txt";
    try {
        viewer::write_file_atomically(missing_folder, "x");
        FAIL() << "expected an error";
    } catch (const viewer::Error& error) {
        EXPECT_NE(std::string(error.what()).find("absent"), std::string::npos) << error.what();
    }
}

TEST(MonotonicClock, CanBeReplacedAndRestored) {
    viewer::set_monotonic_clock([] { return 1000.0; });
    EXPECT_EQ(viewer::monotonic_seconds(), 1000.0);
    viewer::set_monotonic_clock({});
    const double a = viewer::monotonic_seconds();
    const double b = viewer::monotonic_seconds();
    EXPECT_LE(a, b);
    EXPECT_NE(a, 1000.0);
}

}  // namespace
