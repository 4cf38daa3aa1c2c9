#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "event_package/zip_writer.h"

// What an event package holds: the event's cache folder and the catalogue workbook, in a fixed order.
namespace event_package {

// Folder of the catalogue workbook's entry in a package.
inline constexpr std::string_view CATALOGUE_ENTRY_FOLDER = "1_Earthquakes/";

// Orders paths below an event folder ("/" between segments): segment by segment, each segment compared
// character by character in lower case, so a folder's files stay together before a longer sibling name.
bool package_path_less(std::string_view a, std::string_view b);

// The entries of an event package: every file below `event_folder` at any depth under
// "<event>/<path below the folder>", in package_path_less order, then the catalogue `workbook` under
// CATALOGUE_ENTRY_FOLDER when it is a file. Bookkeeping files of the cache (the record of a finished
// download, the mark of an unfinished package download, downloads in progress) are left out; empty
// folders give nothing.
std::vector<ZipFileEntry> package_entries(const std::string& event_name,
                                          const std::filesystem::path& event_folder,
                                          const std::filesystem::path& workbook);

}  // namespace event_package
