// The saving writer's paths off Windows, where no extended-length form exists.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/saving/windows_file.h"

namespace {

TEST(ExtendedWindowsPath, OffWindowsIsTheAbsoluteNormalPath) {
    const auto path = app::extended_windows_path("a/./b/../c.png");
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path, (std::filesystem::current_path() / "a/c.png").lexically_normal());
}

}  // namespace
