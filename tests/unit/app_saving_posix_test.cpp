// The saving routes off Windows: the writer's paths, and answers that carry texts from outside the viewer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app/saving/save_dialog.h"
#include "app/saving/save_routes.h"
#include "app/saving/windows_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(ExtendedWindowsPath, OffWindowsIsTheAbsoluteNormalPath) {
    const auto path = app::extended_windows_path("a/./b/../c.png");
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path, (std::filesystem::current_path() / "a/c.png").lexically_normal());
}

// The Save As dialog's message and the chosen path reach the page in a JSON answer; a message in
// another encoding than UTF-8 (a localised system's) or a file name that is not UTF-8 must not make the
// answer fail: the odd bytes become U+FFFD.
TEST(SaveRoutes, AnswersCarryTextsThatAreNotUtf8WithReplacementCharacters) {
    const test_support::TempDir folder;
    const std::string odd_name = (folder / "\xE8.png").string();
    const struct {
        const char* name;
        std::string dialog;  // what the stand-in dialog program does
        int status;
        nlohmann::json answer;
    } cases[] = {
        {"dialog message",
         "echo '\xE8 fichier' >&2; exit 1",
         500,
         {{"ok", false}, {"error", "\xEF\xBF\xBD fichier"}}},
        {"chosen path",
         "echo '" + odd_name + "'",
         200,
         {{"ok", true}, {"path", (folder / "\xEF\xBF\xBD.png").string()}}},
    };
    const fs::path script = folder / "dialog.sh";
    ::setenv(app::DESKTOP_WINDOW_VARIABLE, "1", 1);
    ::setenv(app::SAVE_DIALOG_PROGRAM_VARIABLE, script.c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::write_text_file(script, "#!/bin/sh\n" + c.dialog + "\n");
        fs::permissions(script, fs::perms::owner_all);
        web::Request request;
        request.headers.emplace("content-type", "application/json");
        request.body = R"({"filename": "map.png", "data_url": "data:image/png;base64,iVBORw0KGgo="})";

        const web::Response response = app::desktop_save_data(request);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(nlohmann::json::parse(response.body), c.answer);
    }
    ::unsetenv(app::SAVE_DIALOG_PROGRAM_VARIABLE);
    ::unsetenv(app::DESKTOP_WINDOW_VARIABLE);
}

}  // namespace
