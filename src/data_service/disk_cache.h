#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace data_service {

// Fixed folder names of the disk cache.
inline constexpr std::string_view CATALOGUE_FOLDER = "catalogue";
inline constexpr std::string_view EVENTS_FOLDER = "events";
inline constexpr std::string_view STATIONS_FOLDER = "Stations";
inline constexpr std::string_view SHAKING_FOLDER = "Estimated_shaking";
inline constexpr std::string_view RAN_FOLDER = "RAN_unprocessed_waveforms";
inline constexpr std::string_view INGV_FOLDER = "INGV_processed_waveforms";
inline constexpr std::string_view ENVELOPES_FOLDER = "envelopes";
inline constexpr std::string_view DOWNLOADS_FOLDER = "downloads";

struct EventPaths {
    std::filesystem::path folder;    // cache_root/events/<event>
    std::filesystem::path workbook;  // cache_root/catalogue/<workbook file name>
    bool operator==(const EventPaths&) const = default;
};

// Pure path arithmetic; touches nothing on disk.
EventPaths cached_event_paths(std::string_view event_name, const std::filesystem::path& cache_root);
std::filesystem::path cached_workbook_path(const std::filesystem::path& cache_root);

// The events the cache can show offline, newest first.
std::vector<std::string> list_cached_events(const std::filesystem::path& cache_root);

}  // namespace data_service
