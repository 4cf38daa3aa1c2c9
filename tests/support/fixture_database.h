#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// Runs the fixture_db generator (built beside the executables) into `root` with its command-line
// options; throws when it fails.
void generate_fixture_database(const std::filesystem::path& root, const std::vector<std::string>& options = {});

// Where the executables of the build live.
std::filesystem::path runtime_dir();

}  // namespace test_support
