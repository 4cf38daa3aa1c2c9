#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// Runs the fixture_db generator (built beside the executables) into `root` with its command-line
// options; throws when it fails.
void generate_fixture_database(const std::filesystem::path& root, const std::vector<std::string>& options = {});

// The browser entry's file name on this system ("orvala-viewer-browser.exe" on Windows).
inline const std::string BROWSER_ENTRY_FILE = std::string("orvala-viewer-browser") + VIEWER_EXECUTABLE_SUFFIX;

// Where the executables of the build live.
std::filesystem::path runtime_dir();

}  // namespace test_support
