#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/startup/default_browser.h"
#include "common/error.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using ::testing::HasSubstr;

// Puts a stand-in xdg-open first on PATH for the length of a test; it records each argument on a line
// of its own and ends with `status`.
class FakeOpener {
  public:
    explicit FakeOpener(int status) : saved_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        const auto script = folder_ / "bin" / "xdg-open";
        test_support::write_text_file(
            script, "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\" >> '" +
                        record().string() + "'; done\nexit " + std::to_string(status) + "\n");
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("PATH", ((folder_ / "bin").string() + ":" + saved_path_).c_str(), 1);
    }
    ~FakeOpener() { ::setenv("PATH", saved_path_.c_str(), 1); }
    fs::path record() const { return folder_ / "arguments.txt"; }

  private:
    TempDir folder_;
    std::string saved_path_;
};

TEST(DefaultBrowser, OpenerGetsTheAddressAsOneArgument) {
    const FakeOpener opener(0);
    // Characters a shell would split or interpret stay inside the one argument.
    const std::string address = "http://127.0.0.1:8050/?a=1&b=$HOME;echo x";
    app::open_in_default_browser(address);
    EXPECT_EQ(test_support::read_text_file(opener.record()), address + "\n");
}

TEST(DefaultBrowser, FailingOrMissingOpenerIsReported) {
    {
        const FakeOpener opener(3);
        EXPECT_THROW(app::open_in_default_browser("http://127.0.0.1:8050/"), viewer::Error);
    }
    const std::string saved_path = std::getenv("PATH");
    const TempDir empty;
    ::setenv("PATH", empty.path().c_str(), 1);
    try {
        app::open_in_default_browser("http://127.0.0.1:8050/");
        ADD_FAILURE() << "no error without an opener";
    } catch (const viewer::Error& error) {
        EXPECT_THAT(error.what(), HasSubstr("Cannot open the default browser"));
    }
    ::setenv("PATH", saved_path.c_str(), 1);
}

}  // namespace
