#include "app/downloads/zip_file_source.h"

#include <zip.h>

namespace app {

namespace {

constexpr zip_int64_t WHOLE_FILE = 0;

}  // namespace

zip_source* zip_file_source(const std::filesystem::path& path, zip_error* error) {
    // The wide-character name keeps every character of the path, whatever the code page.
    return zip_source_win32w_create(path.c_str(), 0, WHOLE_FILE, error);
}

}  // namespace app
