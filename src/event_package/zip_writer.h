#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace event_package {

// One file of an archive: read from `source` while the archive is written, stored under `name`.
struct ZipFileEntry {
    std::filesystem::path source;
    std::string name;  // "/" between segments, UTF-8
    bool operator==(const ZipFileEntry&) const = default;
};

// Writes a ZIP archive of `entries`, in their order, each compressed with deflate and carrying its
// file's modification time. The files are streamed through the compressor, never held whole in memory.
// The archive is built under a temporary name in the destination's folder, flushed and renamed over
// `destination`, so a reader sees the previous archive or this one, whole. Throws viewer::Error naming
// the archive when a file cannot be read or the archive cannot be written.
void write_zip_of_files(const std::vector<ZipFileEntry>& entries, const std::filesystem::path& destination);

}  // namespace event_package
