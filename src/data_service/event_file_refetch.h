#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "data_service/time_limit.h"

namespace data_service {

// Fetches files of an event's cache folder again from the database and puts each in place of its cached
// copy, whole (temporary file and rename): the way back for a copy damaged after its download, which the
// ordinary download never fetches again because it counts as present. Each file is looked up in the
// listing of its own folder ("Stations", "Estimated_shaking": the cache mirrors the database's layout), read
// once for all its files. Returns how many files were replaced; a file the database no longer lists stays
// as it is. Throws the HTTP client's error when a listing or a file cannot be fetched; files replaced
// before then stay replaced. The listings and the files end by `limit` (the pick that asks) at the latest;
// the record of the event's download, when it lists sizes, gets the size of each replaced file.
std::size_t refetch_event_files(const std::string& event_name,
                                const std::vector<std::filesystem::path>& cached_files,
                                const TimeLimit& limit = {});

}  // namespace data_service
