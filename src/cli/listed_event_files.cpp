/*
 * Works out which files an event's download should leave in the cache by reading the database's
 * listings, without fetching the files themselves. The event's own listing comes first and decides
 * which of the two known folders are read; their links are then filtered by ending and turned into
 * local paths. One vector gathers both folders, stations before maps, and a standard exception at
 * any step discards it whole.
 */
#include "cli/listed_event_files.h"

#include <algorithm>
#include <exception>

#include "common/text.h"
#include "data_service/database_urls.h"
#include "data_service/disk_cache.h"
#include "data_service/listings.h"
#include "data_service/url.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// The endings the download keeps in each folder.
const std::vector<std::string> STATION_ENDINGS = {".txt"};
const std::vector<std::string> MAP_ENDINGS = {".jpg", ".jpeg", ".png"};

bool kept(const std::string& name, const std::vector<std::string>& endings) {
    // Lowering the name lets MAP.JPG match .jpg, so the endings must be given in lower case.
    const std::string lower = viewer::to_lower_ascii(name);
    return std::any_of(endings.begin(), endings.end(),
                       [&](const std::string& ending) { return lower.ends_with(ending); });
}

void add_folder(const std::string& event_url, std::string_view folder,
                const std::vector<std::string>& endings, const fs::path& destination,
                std::vector<fs::path>& files) {
    const std::string url = data_service::resolve_url(event_url, std::string(folder) + "/");
    for (const std::string& link : data_service::links(url)) {
        if (link.empty() || link.back() == '/') continue;
        const std::string name = data_service::last_path_segment(link);
        // The name comes from a remote listing and becomes part of a local path, so it is checked
        // before the join.
        if (!data_service::is_safe_file_name(name) || !kept(name, endings)) continue;
        const fs::path target = destination / name;
        // A file linked twice must count once.
        if (std::find(files.begin(), files.end(), target) == files.end()) files.push_back(target);
    }
}

}  // namespace

std::vector<fs::path> listed_event_files(const std::string& event_name, const fs::path& event_folder) {
    std::vector<fs::path> files;
    try {
        const std::string event_url =
            data_service::resolve_url(data_service::records_url(), event_name + "/");
        const std::vector<std::string> folders = data_service::links(event_url);
        const auto listed = [&](std::string_view folder) {
            // Folder links are compared with their closing slash; a folder that is not listed is
            // not requested.
            return std::find(folders.begin(), folders.end(), std::string(folder) + "/") != folders.end();
        };
        if (listed(data_service::STATIONS_FOLDER))
            add_folder(event_url, data_service::STATIONS_FOLDER, STATION_ENDINGS,
                       event_folder / data_service::STATIONS_FOLDER, files);
        if (listed(data_service::SHAKING_FOLDER))
            add_folder(event_url, data_service::SHAKING_FOLDER, MAP_ENDINGS,
                       event_folder / data_service::SHAKING_FOLDER, files);
    } catch (const std::exception&) {
        return {};  // the download itself reports what went wrong
    }
    return files;
}

}  // namespace cli
