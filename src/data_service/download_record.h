#pragma once

#include <filesystem>
#include <string_view>

namespace data_service {

// A small file in an event folder of the disk cache, written when a download of the event ran to its
// end. Without it the folder may hold only part of what the database published (the download was cut
// off), so a copy loaded from it must not pass for the whole event.
inline constexpr std::string_view DOWNLOAD_RECORD_FILE = "download_finished.txt";

// Writes the record into `event_folder` (which must exist), whole or not at all.
void record_finished_download(const std::filesystem::path& event_folder);
// Whether `event_folder` holds the record of a finished download.
bool download_finished(const std::filesystem::path& event_folder);

}  // namespace data_service
