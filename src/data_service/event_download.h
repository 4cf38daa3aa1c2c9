#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data_service/disk_cache.h"
#include "data_service/time_limit.h"

namespace data_service {

// Progress hook: a whole percentage and a stage text.
using ProgressCallback = std::function<void(int percent, const std::string& stage)>;

// Rounds to the nearest whole number, a half going to the even neighbour.
int round_half_even(double value);

// Fetches `url` into `destination` unless it exists with a size above zero; the file appears
// whole (temporary file and rename) or not at all. The fetch has the file deadline of request_options().
void download_file(std::string_view url, const std::filesystem::path& destination);

// Fetches the files of one remote folder whose names end in one of `extensions`.
void download_directory(std::string_view url, const std::filesystem::path& destination,
                        const std::vector<std::string>& extensions, const ProgressCallback& progress = {},
                        std::pair<int, int> progress_range = {0, 100});

// The limits of the two downloads of an event, counted from now (the deadlines of request_options()).
TimeLimit event_download_limit();
TimeLimit complete_download_limit();

// The ordinary download: catalogue check, station files, shaking maps, empty waveform folders. Ends by
// `limit` at the latest. A file of the cache counts as present when it has content and, if the record of
// an earlier download lists it, the size listed there; any other is fetched (again). The record of the
// finished download lists every file of the folders fetched from.
EventPaths prepare_remote_event(const std::string& event_name, const std::filesystem::path& cache_root,
                                const ProgressCallback& progress = {},
                                const TimeLimit& limit = event_download_limit());
// The ordinary download plus the event workbooks and the waveform files, all within `limit`.
EventPaths prepare_complete_remote_event(const std::string& event_name,
                                         const std::filesystem::path& cache_root,
                                         const ProgressCallback& progress = {},
                                         const TimeLimit& limit = complete_download_limit());

}  // namespace data_service
