#pragma once

#include <filesystem>
#include <string>

#include "data_service/time_limit.h"

namespace data_service {

// Fetches one file of an event's "Stations" folder again from the database and puts it in place of the
// cached copy, whole (temporary file and rename): the way back for a cached file that was damaged after
// its download, which the ordinary download never fetches again because it counts as present. Throws
// viewer::Error when the database no longer lists the file or the fetch fails; the cached file then
// stays as it was. The listing and the file end by `limit` (the pick that asks) at the latest.
void refetch_station_file(const std::string& event_name, const std::filesystem::path& cached_file,
                          const TimeLimit& limit = {});

}  // namespace data_service
