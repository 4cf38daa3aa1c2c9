#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/error.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, TemporaryNamesAreRecognisedExactly) {
    const struct {
        const char* name;
        const char* suffix;
        bool temporary;
    } cases[] = {
        {".E.zip.a1B2c3.part", ".part", true},     {".catalogue.xlsx.ZZZZZZ.xlsx", ".xlsx", true},
        {".E.zip.a1B2c3.part", ".xlsx", false},  // another writer's suffix
        {"E.zip.a1B2c3.part", ".part", false},   // not hidden
        {".E.zip.a1B2c.part", ".part", false},   // five random characters
        {".E.zip-a1B2c3.part", ".part", false},  // no dot before them
        {".E.zip.a1-2c3.part", ".part", false},  // not letters and digits
        {"..a1B2c3.part", ".part", false},       // no destination name
        {".download-a1B2c3.part", ".part", false}, {"ARCO.txt", ".part", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(viewer::is_temporary_file_name(c.name, c.suffix), c.temporary);
    }
}

TEST(AtomicFile, StreamedWriteAppearsOnlyOnCommitAndPatchesEarlierBytes) {
    test_support::TempDir dir;
    const auto target = dir / "E.zip";
    test_support::write_text_file(target, "old package");
    {
        viewer::AtomicFileWriter writer(target);
        writer.write("header-xxxx|");
        writer.write("body");
        EXPECT_EQ(writer.position(), 16u);
        writer.seek(7);
        writer.write("done");
        writer.seek(16);
        EXPECT_EQ(test_support::read_text_file(target), "old package");
        EXPECT_EQ(names_in(dir.path()).size(), 2u);
        writer.commit();
    }
    EXPECT_EQ(test_support::read_text_file(target), "header-done|body");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"E.zip"});
}

TEST(AtomicFile, WriterDroppedWithoutCommitLeavesTheOldFile) {
    test_support::TempDir dir;
    const auto target = dir / "E.zip";
    test_support::write_text_file(target, "old package");
    {
        viewer::AtomicFileWriter writer(target);
        writer.write("new but unfinished");
    }
    EXPECT_EQ(test_support::read_text_file(target), "old package");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"E.zip"});
}

// A destination name as long as a file system allows still gets a temporary file beside it, with a name
// the clean-up recognises.
TEST(AtomicFile, LongestDestinationNamesStillGetATemporaryFile) {
    test_support::TempDir dir;
    for (const std::string& name : {std::string(255, 'a'), std::string(245, 'b') + "\u00E9\u00E9.txt"}) {
        SCOPED_TRACE(name.size());
        // The name as UTF-8 on every system, as the cache's names come from the database.
        const auto target = dir / fs::path(std::u8string(name.begin(), name.end()));
        viewer::AtomicFileWriter writer(target);
        const std::u8string temporary_name = writer.temporary_path().filename().u8string();
        const std::string temporary(temporary_name.begin(), temporary_name.end());
        EXPECT_LE(temporary.size(), 255u);
        EXPECT_TRUE(viewer::is_temporary_file_name(temporary, ".part"));
        writer.write("whole");
        writer.commit(viewer::Durability::rename_only);
        EXPECT_EQ(test_support::read_text_file(target), "whole");
    }
}

}  // namespace

// Two writers of one destination race (two downloads of one event): the second finds the first one's file
// in place and open for reading. Windows refuses to replace an open file; when it holds the very bytes the
// second writer has, there is nothing to replace and the commit succeeds.
TEST(AtomicFile, CommitOverAnOpenFileWithTheSameBytesSucceeds) {
    test_support::TempDir dir;
    const std::filesystem::path file = dir / "station.txt";
    const std::string bytes(100000, 's');
    viewer::write_file_atomically(file, bytes);
    std::ifstream reader(file, std::ios::binary);
    ASSERT_TRUE(reader.is_open());

    viewer::write_file_atomically(file, bytes);
    EXPECT_EQ(test_support::read_text_file(file), bytes);
    // Other bytes replace the file where the system allows it; otherwise the old file stays whole.
    try {
        viewer::write_file_atomically(file, std::string(100000, 'o'));
    } catch (const viewer::Error& error) {
        EXPECT_NE(std::string(error.what()).find("cannot replace"), std::string::npos) << error.what();
        EXPECT_EQ(test_support::read_text_file(file), bytes);
    }
    EXPECT_THAT(names_in(dir.path()), testing::ElementsAre("station.txt"));
}
