// POSIX sides of the atomic writer: the mode of published files, and temporary files left by a writer
// whose process ended at once, made by a forked child.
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
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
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

TEST(AtomicFile, PublishedFilesAreReadableByEveryone) {
    test_support::TempDir dir;
    viewer::write_file_atomically(dir / "E.zip", "package");
    EXPECT_EQ(
        fs::status(dir / "E.zip").permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

}  // namespace
