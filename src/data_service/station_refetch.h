#pragma once

#include <filesystem>
#include <string>

namespace data_service {

// Fetches one file of an event's "Stations" folder again from the database and puts it in place of the
// cached copy, whole (temporary file and rename): the way back for a cached file that was damaged after
// its download, which the ordinary download never fetches again because it counts as present. Throws
// viewer::Error when the database no longer lists the file or the fetch fails; the cached file then
// stays as it was.
void refetch_station_file(const std::string& event_name, const std::filesystem::path& cached_file);

}  // namespace data_service
