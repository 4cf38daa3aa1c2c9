/*
 * Pins down how command-line words become checked options and how a result table becomes text.
 * parse_arguments sorts the words into flags, values and positionals by a list of option specs,
 * and date_option and processing_option then check the text of single options. Mistakes surface as
 * UsageError, whose wording is tested too. The table test covers the output side, CSV and JSON
 * from the same rows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/table.h"

namespace {

using cli::OptionSpec;
using cli::Takes;

// The parser needs the kind of each option to know whether the next word belongs to it: "--since"
// takes the word after it, "--all" leaves it alone.
const std::vector<OptionSpec> OPTIONS = {
    {"all", Takes::Flag}, {"since", Takes::Value}, {"format", Takes::Value}, {"station", Takes::Repeated}};

TEST(CliArguments, ReadsFlagsValuesAndPositionals) {
    // The bare "--" ends the options, so "--b" after it is a positional and not an unknown option.
    const std::vector<std::string> words = {"a",  "--all", "--since", "2024-01-02", "--format=json",
                                            "--", "--b"};
    const cli::Arguments arguments = cli::parse_arguments(words, OPTIONS);
    EXPECT_EQ(arguments.positionals, (std::vector<std::string>{"a", "--b"}));
    EXPECT_TRUE(arguments.flag("all"));
    EXPECT_EQ(arguments.value("since"), "2024-01-02");
    EXPECT_EQ(arguments.value("format"), "json");
    EXPECT_FALSE(arguments.help);
    EXPECT_TRUE(arguments.all_values("station").empty());
    // Help is recognised although the option list has no entry for it.
    EXPECT_TRUE(cli::parse_arguments(std::vector<std::string>{"x", "-h"}, OPTIONS).help);
}

TEST(CliArguments, RepeatedOptionKeepsEveryValueInOrder) {
    const std::vector<std::string> words = {"--station", "B", "--station=A", "--all", "--station", "B"};
    const cli::Arguments arguments = cli::parse_arguments(words, OPTIONS);
    // Duplicates stay and the order is that of the command line, with both spellings, "--station
    // B" and "--station=A", mixed.
    EXPECT_EQ(arguments.all_values("station"), (std::vector<std::string>{"B", "A", "B"}));
    // A repeated option is read through all_values; value() stays empty for it even when it was
    // given.
    EXPECT_EQ(arguments.value("station"), std::nullopt);
    EXPECT_THROW(cli::parse_arguments(std::vector<std::string>{"--station"}, OPTIONS), cli::UsageError);
}

TEST(CliArguments, MistakesAreUsageErrorsThatSayWhat) {
    const struct {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"--colour"}, "unknown option '--colour'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--since"}, "the option --since needs a value"},
        {{"--all", "--all"}, "the option --all is given twice"},
        {{"--since", "a", "--since=b"}, "the option --since is given twice"},
        {{"--all=yes"}, "the option --all takes no value"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.message);
        try {
            cli::parse_arguments(test.words, OPTIONS);
            // Reached only when nothing was thrown; without it a mistake that is accepted would
            // pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const cli::UsageError& error) {
            EXPECT_EQ(error.what(), test.message);
        }
    }
}

TEST(CliArguments, DatesAreCalendarDays) {
    for (const std::string date : {"2024-02-29", "2023-12-31", "2000-02-29"})
        EXPECT_EQ(cli::date_option("since", date), date);
    // Century years are leap years only when divisible by 400, so 29 February passes for 2000
    // above and fails for 1900 here. The shape is strict as well: a month without its leading
    // zero, slashes or a trailing time are refused.
    for (const std::string date : {"2023-02-29", "1900-02-29", "2024-13-01", "2024-00-10", "2024-04-31",
                                   "2024-4-01", "2024/04/01", "2024-04-01T00", ""}) {
        SCOPED_TRACE(date);
        EXPECT_THROW(cli::date_option("since", date), cli::UsageError);
    }
}

TEST(CliArguments, ProcessingIsThePagesChoiceOrSaysWhatIsExpected) {
    // An option left out and "as-published" mean the same, no band-pass, and both give an empty
    // choice.
    EXPECT_EQ(cli::processing_option(std::nullopt), std::nullopt);
    EXPECT_EQ(cli::processing_option("as-published"), std::nullopt);
    EXPECT_EQ(cli::processing_option("band-pass:0.1,25,4"), (ground_motion::BandPass{0.1, 25.0, 4}));
    EXPECT_EQ(cli::processing_option("band-pass:1e-1,2.5e1,2"), (ground_motion::BandPass{0.1, 25.0, 2}));
    // The text a table records reads back as the same choice.
    for (const std::string text :
         {"as-published", "band-pass:0.1,25,4", "band-pass:0.30000000000000004,80,2"}) {
        // The second limit, 0.30000000000000004, needs all 17 digits: printed shorter it would
        // read back as a different double.
        EXPECT_EQ(cli::processing_text(cli::processing_option(text)), text);
    }
    // Refused are a low limit of zero or above the high one, too few or too many parts, parts that
    // are not numbers, orders 3 and 2.5, and a different letter case.
    for (const std::string text : {"band-pass:25,0.1,4", "band-pass:0,25,4", "band-pass:0.1,25",
                                   "band-pass:0.1,25,4,1", "band-pass:0.1,25,3", "band-pass:0.1,25,2.5",
                                   "band-pass:a,b,c", "low-pass:5", "band-pass:0.1,,4", "", "As-Published"}) {
        try {
            cli::processing_option(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const cli::UsageError& error) {
            // Only the start of the message is fixed, so the text after it may vary.
            EXPECT_THAT(error.what(),
                        ::testing::StartsWith("--processing is as-published or band-pass:LOW,HIGH,ORDER"))
                << text;
        }
    }
}

TEST(CliTable, CsvQuotesWhereNeededAndKeepsFullPrecision) {
    cli::Table table{{"name", "value, g", "flag"}, {}};
    // In doubles 0.1 + 0.2 is 0.30000000000000004, so rounding in either format would show.
    table.rows.push_back({std::string("a\"b"), 0.1 + 0.2, true});
    table.rows.push_back({std::string("plain"), cli::Cell(), false});
    // Not-a-number is written like the empty cell above: nothing in CSV, null in JSON, which has
    // no such number.
    table.rows.push_back({std::string("line\nbreak"), std::numeric_limits<double>::quiet_NaN(), 7LL});
    EXPECT_EQ(cli::to_csv(table),
              "name,\"value, g\",flag\n"
              "\"a\"\"b\",0.30000000000000004,true\n"
              "plain,,false\n"
              "\"line\nbreak\",,7\n");
    // Both sides are parsed first, so spacing and key order in the JSON text do not matter.
    EXPECT_EQ(nlohmann::json::parse(cli::to_json(table)),
              nlohmann::json::parse(R"([{"name":"a\"b","value, g":0.30000000000000004,"flag":true},)"
                                    R"({"name":"plain","value, g":null,"flag":false},)"
                                    R"({"name":"line\nbreak","value, g":null,"flag":7}])"));
}

}  // namespace
