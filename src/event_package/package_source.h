#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "data_service/disk_cache.h"

namespace event_package {

// A bookkeeping file of an event folder, there from the moment the database has answered a package's
// complete download of the event until that download runs to its end: while it is there the folder holds
// only part of what the database offers for the event, whatever the reason the download stopped (an error,
// a full disk, a hard exit).
inline constexpr std::string_view PACKAGE_DOWNLOAD_MARKER = "package_download_unfinished.txt";

// The copy an event package is built from: the event folder and the catalogue workbook once the complete
// download has run to its end. When the download fails before the database has answered for the event
// (no connection, the event not online), the disk cache's copy as it stands, unless that copy is known to
// be incomplete: a package download of it stopped halfway, or its last download never finished and it
// lacks stations the catalogue lists. Throws the download's error when the download stopped after the
// database had answered, or when the copy is incomplete: a package never passes part of an event off as
// the whole of it.
data_service::EventPaths package_source(const std::string& event_name,
                                        const std::filesystem::path& cache_root);

}  // namespace event_package
