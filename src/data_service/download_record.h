#pragma once

#include <filesystem>
#include <string_view>

#include "data_service/event.h"

namespace data_service {

// A small file in an event folder of the disk cache, written when a download of the event ran to its
// end. Without it the folder may hold only part of what the database published (the download was cut
// off), so a copy loaded from it must not pass for the whole event.
inline constexpr std::string_view DOWNLOAD_RECORD_FILE = "download_finished.txt";

// Writes the record into `event_folder` (which must exist), whole or not at all.
void record_finished_download(const std::filesystem::path& event_folder);
// Whether `event_folder` holds the record of a finished download.
bool download_finished(const std::filesystem::path& event_folder);

// Whether `event`, loaded from `event_folder`, is the whole event. It is when the folder holds the
// record. A folder without one (written before the record existed, or copied from another machine) is
// whole when it held a complete station for every station row the catalogue has for the event; it is
// then given its record, so that later loads need not ask again. When the record cannot be written (a
// read-only cache), the answer stands all the same.
bool holds_whole_event(const std::filesystem::path& event_folder, const Event& event);

}  // namespace data_service
