#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Starts a writer in a child process that ends at once, as a power cut or a hard exit would, leaving its
// temporary file behind. Returns that file's name.
std::string abandon_temporary_file(const fs::path& destination, const std::string& suffix) {
    int pipe_ends[2];
    EXPECT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        viewer::AtomicFileWriter writer(destination, suffix);
        writer.write("half of a package");
        const std::string name = writer.temporary_path().filename().string();
        (void)!::write(pipe_ends[1], name.data(), name.size());
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string name(256, '\0');
    const ssize_t length = ::read(pipe_ends[0], name.data(), name.size());
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    name.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return name;
}

TEST(AtomicFile, TemporaryNamesAreRecognisedExactly) {
    const struct {
        const char* name;
        const char* suffix;
        bool temporary;
    } cases[] = {
        {".E.zip.a1B2c3.part", ".part", true},
        {".catalogue.xlsx.ZZZZZZ.xlsx", ".xlsx", true},
        {".E.zip.a1B2c3.part", ".xlsx", false},   // another writer's suffix
        {"E.zip.a1B2c3.part", ".part", false},    // not hidden
        {".E.zip.a1B2c.part", ".part", false},    // five random characters
        {".E.zip-a1B2c3.part", ".part", false},   // no dot before them
        {".E.zip.a1-2c3.part", ".part", false},   // not letters and digits
        {"..a1B2c3.part", ".part", false},        // no destination name
        {".download-a1B2c3.part", ".part", false},
        {"ARCO.txt", ".part", false},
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
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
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
        const auto target = dir / name;
        viewer::AtomicFileWriter writer(target);
        const std::string temporary = writer.temporary_path().filename().string();
        EXPECT_LE(temporary.size(), 255u);
        EXPECT_TRUE(viewer::is_temporary_file_name(temporary, ".part"));
        writer.write("whole");
        writer.commit(viewer::Durability::rename_only);
        EXPECT_EQ(test_support::read_text_file(target), "whole");
    }
}

TEST(AtomicFile, AbandonedTemporaryFilesGoWhenTheFolderIsNextWrittenLiveOnesStay) {
    test_support::TempDir dir;
    const std::string abandoned = abandon_temporary_file(dir / "A.zip", ".part");
    const std::string abandoned_workbook = abandon_temporary_file(dir / "book.xlsx", ".xlsx");
    ASSERT_FALSE(abandoned.empty());
    ASSERT_TRUE(fs::exists(dir / abandoned));
    test_support::write_text_file(dir / "B.zip", "a finished package");

    viewer::AtomicFileWriter live(dir / "C.zip");
    live.write("still being written");
    viewer::write_file_atomically(dir / "D.zip", "another package");

    // The dead writer's file is gone; the live writer's file, the finished files and the temporary file
    // of a writer with another suffix are untouched.
    EXPECT_FALSE(fs::exists(dir / abandoned));
    EXPECT_TRUE(fs::exists(live.temporary_path()));
    EXPECT_TRUE(fs::exists(dir / abandoned_workbook));
    live.commit();
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{abandoned_workbook, "B.zip", "C.zip", "D.zip"}));
    EXPECT_EQ(test_support::read_text_file(dir / "C.zip"), "still being written");

    viewer::write_file_atomically(dir / "book.xlsx", "workbook", ".xlsx");
    EXPECT_FALSE(fs::exists(dir / abandoned_workbook));
}

}  // namespace
