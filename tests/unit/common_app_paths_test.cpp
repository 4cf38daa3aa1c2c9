/*
 * Checks where the viewer keeps its cache and how it finds the user's cache folder. app_paths_for
 * prefers a folder beside the executable, falls back to the user's cache folder, and reports when
 * neither can be written; the tests run it on real folders inside a temporary directory.
 * user_cache_folder works from environment variables and has a separate test for Windows and for
 * other systems. Those tests change the environment of the whole process and put it back
 * afterwards, so nothing else should read these variables meanwhile.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "common/app_paths.h"
#include "common/environment.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using viewer::CacheLocation;

// A folder that can never be created, even by root: its parent is a regular file.
fs::path impossible_folder(const TempDir& temp) {
    // The file has to exist before the path is used: without it, creating the folder along with
    // its parents could succeed.
    test_support::write_text_file(temp / "plain-file", "x");
    return temp / "plain-file" / "folder";
}

// Looks through all levels and stops at the first entry that is not a folder. An empty folder
// counts as true, but a missing one makes the iterator throw.
bool holds_only_folders(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) return false;
    }
    return true;
}

TEST(AppPaths, CacheGoesBesideTheExecutableWhenItsFolderCanBeWritten) {
    TempDir temp;
    const auto user_cache = temp / "user-cache";
    // Neither folder exists yet, so the call has to create the install folder on the way to its
    // cache.
    const auto paths = viewer::app_paths_for(temp / "install", user_cache);
    EXPECT_EQ(paths.cache_location, viewer::CacheLocation::BesideExecutable);
    EXPECT_EQ(paths.cache_root, temp / "install" / ".cache");
    EXPECT_EQ(paths.app_root, temp / "install");
    EXPECT_EQ(paths.application_root, temp / "install");
    // The fallback must not even be created when the first choice works.
    EXPECT_FALSE(fs::exists(user_cache));
    // The probe leaves the folder it needs and nothing else.
    EXPECT_TRUE(fs::is_directory(paths.cache_root));
    EXPECT_TRUE(holds_only_folders(temp / "install"));
}

TEST(AppPaths, CacheMovesToTheUserCacheFolderWhenTheInstallCannotBeWritten) {
    TempDir temp;
    const auto install = impossible_folder(temp);
    const auto user_cache = temp / "home" / ".cache" / "orvala-sendrin-viewer";
    const auto paths = viewer::app_paths_for(install, user_cache);
    EXPECT_EQ(paths.cache_location, viewer::CacheLocation::UserCacheFolder);
    EXPECT_EQ(paths.cache_root, user_cache);
    EXPECT_EQ(paths.app_root, install);  // the program's own files stay where they are
    EXPECT_TRUE(fs::is_directory(user_cache));
    // The candidates keep the order in which they are preferred, including the one that could not
    // be written.
    EXPECT_EQ(paths.cache_candidates, (std::vector<fs::path>{install / ".cache", user_cache}));
}

TEST(AppPaths, NothingWritableKeepsTheCacheBesideTheExecutableForReading) {
    TempDir temp;
    const auto install = impossible_folder(temp);
    // Covers both ways to have no fallback: no user folder at all, and one below the same regular
    // file, which cannot be created either.
    for (const auto& user_cache : {std::optional<fs::path>{}, std::optional<fs::path>{install / "user"}}) {
        const auto paths = viewer::app_paths_for(install, user_cache);
        EXPECT_EQ(paths.cache_location, viewer::CacheLocation::NotWritable);
        EXPECT_EQ(paths.cache_root, install / ".cache");
        // A missing user folder adds no candidate, so the list holds one path instead of two.
        EXPECT_EQ(paths.cache_candidates.size(), user_cache ? 2u : 1u);
    }
}

#ifndef _WIN32
TEST(AppPaths, UserCacheFolderFollowsTheEnvironment) {
    struct Case {
        const char* xdg_cache_home;
        const char* home;
        std::optional<fs::path> expected;
    };
    // XDG_CACHE_HOME counts only as an absolute path; when it is empty, relative or unset,
    // ".cache" under HOME is used. HOME must be absolute as well, otherwise there is no folder. A
    // null pointer here stands for an unset variable, which is a different case from an empty one.
    const Case cases[] = {
        {"/data/cache", "/home/ana", fs::path("/data/cache/orvala-sendrin-viewer")},
        {"", "/home/ana", fs::path("/home/ana/.cache/orvala-sendrin-viewer")},
        {"relative/cache", "/home/ana", fs::path("/home/ana/.cache/orvala-sendrin-viewer")},
        {nullptr, "/home/ana", fs::path("/home/ana/.cache/orvala-sendrin-viewer")},
        {nullptr, nullptr, std::nullopt},
        {nullptr, "home-relative", std::nullopt},
    };
    const char* saved_xdg = std::getenv("XDG_CACHE_HOME");
    const char* saved_home = std::getenv("HOME");
    // Copied into a string because the pointer from getenv may become invalid once the variable is
    // changed. The optional keeps unset apart from empty, so the variable is restored exactly as
    // it was.
    const std::optional<std::string> xdg_before =
        saved_xdg ? std::optional<std::string>(saved_xdg) : std::nullopt;
    const std::optional<std::string> home_before =
        saved_home ? std::optional<std::string>(saved_home) : std::nullopt;
    // A null value removes the variable, which lets the same helper set up the cases and restore
    // the old state.
    auto set = [](const char* name, const char* value) {
        if (value)
            viewer::set_environment_variable(name, value);
        else
            viewer::unset_environment_variable(name);
    };
    for (const auto& test_case : cases) {
        set("XDG_CACHE_HOME", test_case.xdg_cache_home);
        set("HOME", test_case.home);
        // EXPECT and not ASSERT: a failed case carries on, so the restoring calls after the loop
        // still run.
        EXPECT_EQ(viewer::user_cache_folder(), test_case.expected)
            << "XDG_CACHE_HOME=" << (test_case.xdg_cache_home ? test_case.xdg_cache_home : "(unset)")
            << " HOME=" << (test_case.home ? test_case.home : "(unset)");
    }
    set("XDG_CACHE_HOME", xdg_before ? xdg_before->c_str() : nullptr);
    set("HOME", home_before ? home_before->c_str() : nullptr);
}
#else
TEST(AppPaths, UserCacheFolderIsInLocalAppData) {
    // Only LOCALAPPDATA is consulted, with no second variable to fall back on: empty, relative or
    // unset gives no folder.
    const struct {
        const char* local_app_data;
        std::optional<fs::path> expected;
    } cases[] = {
        {"C:\\Users\\ana\\AppData\\Local", fs::path("C:\\Users\\ana\\AppData\\Local\\Orvala Sendrin Viewer")},
        {"", std::nullopt},
        {"relative\\folder", std::nullopt},
        {nullptr, std::nullopt},
    };
    const char* saved = std::getenv("LOCALAPPDATA");
    // Copied before the loop overwrites the variable, as the pointer from getenv may not survive
    // that.
    const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.local_app_data ? test_case.local_app_data : "(unset)");
        if (test_case.local_app_data)
            viewer::set_environment_variable("LOCALAPPDATA", test_case.local_app_data);
        else
            viewer::unset_environment_variable("LOCALAPPDATA");
        EXPECT_EQ(viewer::user_cache_folder(), test_case.expected);
    }
    if (before)
        viewer::set_environment_variable("LOCALAPPDATA", before->c_str());
    else
        viewer::unset_environment_variable("LOCALAPPDATA");
}
#endif

}  // namespace
