#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data_service/disk_cache.h"

namespace data_service {

// Progress hook: a whole percentage and a stage text.
using ProgressCallback = std::function<void(int percent, const std::string& stage)>;

// Rounds to the nearest whole number, a half going to the even neighbour.
int round_half_even(double value);

// _download: fetches `url` into `destination` unless it exists with a size above zero; the file appears
// whole (temporary file and rename) or not at all.
void download_file(std::string_view url, const std::filesystem::path& destination);

// _download_directory: fetches the files of one remote folder whose names end in one of `extensions`.
void download_directory(std::string_view url, const std::filesystem::path& destination,
                        const std::vector<std::string>& extensions, const ProgressCallback& progress = {},
                        std::pair<int, int> progress_range = {0, 100});

// The ordinary download: catalogue check, station files, shaking maps, empty waveform folders.
EventPaths prepare_remote_event(const std::string& event_name, const std::filesystem::path& cache_root,
                                const ProgressCallback& progress = {});
// The ordinary download plus the event workbooks and the waveform files.
EventPaths prepare_complete_remote_event(const std::string& event_name, const std::filesystem::path& cache_root,
                                         const ProgressCallback& progress = {});

}  // namespace data_service
