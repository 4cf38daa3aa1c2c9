// The saving writer on Windows: destinations beyond the classic 260-character limit are written whole,
// through the extended-length path.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "app/saving/windows_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t CLASSIC_MAX_PATH = 260;

// The file's bytes, read through the extended-length path as well.
std::string read_whole(const fs::path& path) {
    const std::wstring extended = app::extended_windows_path(path).wstring();
    HANDLE file = ::CreateFileW(extended.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<cannot open: " + std::to_string(::GetLastError()) + ">";
    std::string bytes;
    char block[65536];
    DWORD count = 0;
    while (::ReadFile(file, block, sizeof block, &count, nullptr) && count > 0) bytes.append(block, count);
    ::CloseHandle(file);
    return bytes;
}

// A folder chain under `root` whose full path runs past `length` characters, each level made through
// its extended-length path.
fs::path deep_folder(const fs::path& root, std::size_t length) {
    fs::path folder = root;
    for (int level = 0; folder.wstring().size() <= length; ++level) {
        folder /= "folder of the seismic records number " + std::to_string(level);
        if (!::CreateDirectoryW(app::extended_windows_path(folder).c_str(), nullptr)) {
            ADD_FAILURE() << "cannot create level " << level << ": Windows error " << ::GetLastError();
        }
    }
    return folder;
}

TEST(LongPathWriter, WritesEveryChunkBeyondTheClassicPathLimit) {
    test_support::TempDir root;
    const fs::path folder = deep_folder(root.path(), CLASSIC_MAX_PATH + 40);
    const fs::path destination = folder / "Acceleration time history - ARCO - dir EW.png";
    ASSERT_GT(destination.wstring().size(), CLASSIC_MAX_PATH);

    // Two blocks, the first larger than one write slice, and an empty one between them.
    const std::string first(app::SAVE_SLICE_BYTES + 12345, 'a');
    const std::string second = "the end";
    const std::vector<std::string> blocks{first, "", second};
    std::size_t next = 0;
    app::write_windows_file(destination, [&]() -> std::optional<std::string_view> {
        if (next == blocks.size()) return std::nullopt;
        return std::string_view(blocks[next++]);
    });
    EXPECT_EQ(read_whole(destination), first + second);

    // Writing again replaces the content.
    app::write_windows_file(destination, std::string_view("short"));
    EXPECT_EQ(read_whole(destination), "short");

    std::error_code ignored;
    fs::remove_all(app::extended_windows_path(root.path() / "folder of the seismic records number 0"),
                   ignored);
}

TEST(LongPathWriter, ExtendedPathsOfDrivesAndShares) {
    EXPECT_EQ(app::extended_windows_path(L"C:\\Users\\a\\..\\b\\file.png").wstring(),
              L"\\\\?\\C:\\Users\\b\\file.png");
    EXPECT_EQ(app::extended_windows_path(L"\\\\server\\share\\file.png").wstring(),
              L"\\\\?\\UNC\\server\\share\\file.png");
    EXPECT_EQ(app::extended_windows_path(L"\\\\?\\C:\\already.png").wstring(), L"\\\\?\\C:\\already.png");
}

TEST(LongPathWriter, FailureNamesTheWindowsError) {
    test_support::TempDir root;
    try {
        app::write_windows_file(root / "missing folder" / "file.png", std::string_view("x"));
        FAIL() << "writing into a missing folder succeeded";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("[WinError 3]"), std::string::npos) << error.what();
    }
}

}  // namespace
