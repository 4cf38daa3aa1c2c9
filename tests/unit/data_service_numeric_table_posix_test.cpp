// Tables read from a FIFO, which only POSIX systems have at a path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "common/error.h"
#include "data_service/numeric_table.h"
#include "support/temp_dir.h"

namespace {

using data_service::NumericTable;
using testing::HasSubstr;

TEST(NumericTable, SizeComesFromTheOpenFileNotThePath) {
    // A pipe has no size at its path: the table must still be read whole, as a file replaced between
    // opening and reading must be read as it was opened.
    test_support::TempDir dir;
    const auto pipe = dir / "station.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::thread writer([&] { test_support::write_text_file(pipe, "1 2 3\n4 5 6\n"); });
    const NumericTable table = data_service::read_numeric_table(pipe);
    writer.join();
    EXPECT_EQ(table.rows(), 2u);
    EXPECT_EQ(table.values, (std::vector<double>{1, 2, 3, 4, 5, 6}));

    // A read that fails quotes its own error, not one left over from an earlier call.
    errno = ENOENT;
    try {
        data_service::read_numeric_table(dir.path());
        ADD_FAILURE() << "a folder was read as a table";
    } catch (const viewer::Error& error) {
        EXPECT_THAT(error.what(), HasSubstr("Is a directory"));
    }
}

}  // namespace
