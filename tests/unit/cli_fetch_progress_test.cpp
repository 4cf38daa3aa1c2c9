/*
 * Checks the one-line display of a running download: how its text is fitted to the terminal and
 * how its percentage is worked out. progress_line_limit turns the terminal's width into a length
 * limit, and progress_line lays out the figures within it, giving up the less important parts
 * first. percent_of supplies the share of files done and is tested by itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "cli/fetch_progress.h"

namespace {

TEST(CliFetchProgress, LineNeverFillsTheTerminalAndKeepsTheFiguresLongest) {
    cli::ProgressFigures figures;
    figures.event_number = 112;
    figures.event_count = 120;
    figures.name = "2025-06-30_12-00-00_UTC";
    figures.percent = 47;
    figures.files = 11;
    figures.files_expected = 23;
    figures.bytes = 12.5e6;
    figures.bytes_per_second = 820e3;
    // No width means an unknown terminal, which is held to the same bound as one of 80 columns. As
    // the room shrinks the megabytes go first, then the bar and later the event's name; at 10
    // columns no part is promised.
    const struct {
        std::optional<std::size_t> columns;
        std::vector<std::string> shown;  // parts the line holds
        std::vector<std::string> dropped;
    } cases[] = {
        {std::nullopt, {"event 112/120 2025-06-30_12-00-00_UTC [", "] 47% 11/23 files, 12.5 MB"}, {"kB/s"}},
        {72, {"] 47% 11/23 files"}, {"MB"}},
        {200, {"] 47% 11/23 files, 12.5 MB"}, {"kB/s"}},
        {80, {"] 47% 11/23 files, 12.5 MB"}, {"kB/s"}},
        {100, {"] 47% 11/23 files"}, {}},
        {60, {"event 112/120 2025-06-30_12-00-00_UTC 47% 11/23 files"}, {"[", "MB"}},
        {40, {" 47% 11/23 files"}, {"[", "MB"}},
        {10, {}, {}},
        {1, {}, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.columns.value_or(0));
        const std::size_t limit = cli::progress_line_limit(test.columns);
        // The limit stays below the width and never exceeds 79, even for 200 columns. A one-column
        // terminal is the exception and may have a limit of 1.
        EXPECT_LT(limit, std::min<std::size_t>(test.columns.value_or(80), 80) + (test.columns == 1u ? 1 : 0));
        const std::string line = cli::progress_line(figures, limit);
        EXPECT_LE(line.size(), limit) << line;
        for (const std::string& part : test.shown) EXPECT_THAT(line, ::testing::HasSubstr(part));
        for (const std::string& part : test.dropped)
            EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr(part)));
    }
    // The bar keeps its place and width from the first redraw of an event to its last.
    for (const std::size_t limit : {79u, 71u}) {
        SCOPED_TRACE(limit);
        // The two ends of one event, from 0% and 0/23 to 100%, 23/23 and 2345.6 MB: the growing
        // digits must not push the bar's closing bracket along.
        cli::ProgressFigures start = figures;
        start.percent = 0;
        start.files = 0;
        start.bytes = 0.0;
        cli::ProgressFigures end = figures;
        end.percent = 100;
        end.files = 23;
        end.bytes = 2345.6e6;
        const std::string first = cli::progress_line(start, limit);
        const std::string last = cli::progress_line(end, limit);
        // Without a bar both searches below would return npos and compare equal, so its presence
        // is required first.
        ASSERT_NE(first.find(']'), std::string::npos) << first;
        EXPECT_EQ(first.find(']'), last.find(']')) << first << "\n" << last;
        EXPECT_LE(last.size(), limit) << last;
    }
}

TEST(CliFetchProgress, PercentCountsFilesAndReachesAHundredOnlyWhenAllAreIn) {
    // Shares are rounded down: 22 of 23 is 95.65 and gives 95, and 199 of 200 is 99.5 and gives
    // 99, where rounding to nearest would claim 100 too early. More files than expected stop at
    // 100, and 0 of 0 gives 0 without a division by zero.
    const struct {
        std::size_t done, expected;
        int percent;
    } cases[] = {{0, 23, 0},    {1, 23, 4},     {12, 23, 52}, {22, 23, 95},
                 {23, 23, 100}, {199, 200, 99}, {3, 2, 100},  {0, 0, 0}};
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.done) + " of " + std::to_string(test.expected));
        EXPECT_EQ(cli::percent_of(test.done, test.expected), test.percent);
    }
    // Steady: one more file never moves the bar back, nor forward by more than its share.
    for (std::size_t done = 1; done <= 37; ++done) {
        EXPECT_GE(cli::percent_of(done, 37), cli::percent_of(done - 1, 37));
        // One file of 37 is worth 2.7 percent, so rounding down gives steps of 2 or 3; the integer
        // division gives 2, plus 1 for the rounding.
        EXPECT_LE(cli::percent_of(done, 37) - cli::percent_of(done - 1, 37), 100 / 37 + 1);
    }
}

}  // namespace
