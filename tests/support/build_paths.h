// Where the test programs find the source tree and the programs built beside them.
#pragma once

#include <filesystem>

namespace test_support {

// The checkout the tests were built from.
std::filesystem::path source_dir();
// The folder that holds the built programs and their runtime files (the page, the assets).
std::filesystem::path runtime_dir();

}  // namespace test_support
