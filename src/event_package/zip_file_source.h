#pragma once

// libzip reads the files of an archive by name with each system's own file calls.

#include <filesystem>

struct zip_source;
struct zip_error;

namespace event_package {

// A libzip source over the whole file at `path`, opened only when the archive is written; null with
// `error` set when it cannot be made.
zip_source* zip_file_source(const std::filesystem::path& path, zip_error* error);

}  // namespace event_package
