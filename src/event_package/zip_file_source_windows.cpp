#include <zip.h>

#include "event_package/zip_file_source.h"

namespace event_package {

namespace {

constexpr zip_int64_t WHOLE_FILE = 0;

}  // namespace

zip_source* zip_file_source(const std::filesystem::path& path, zip_error* error) {
    // The wide-character name keeps every character of the path, whatever the code page.
    return zip_source_win32w_create(path.c_str(), 0, WHOLE_FILE, error);
}

}  // namespace event_package
