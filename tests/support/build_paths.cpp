// The only file compiled with the checkout's and the build's absolute paths: every other test file
// compiles to the same object in any checkout, so the compiler cache serves a fresh clone.
#include "support/build_paths.h"

namespace test_support {

std::filesystem::path source_dir() { return VIEWER_SOURCE_DIR; }

std::filesystem::path runtime_dir() { return VIEWER_RUNTIME_DIR; }

}  // namespace test_support
