#pragma once

#include <filesystem>
#include <string>
#include <vector>

// What a fetch of an event will have in place when it ends: the station tables and shaking maps the
// database lists for the event now, at their places in the cache. A progress bar counts them.
namespace cli {

// Empty when the database cannot list the event (the download then says why).
std::vector<std::filesystem::path> listed_event_files(const std::string& event_name,
                                                      const std::filesystem::path& event_folder);

}  // namespace cli
