#pragma once

#include <filesystem>
#include <string>

// Short texts that change whenever what a view across events reads from the disk cache changes, so that
// the parameter index can tell which of its rows are out of date without reading any record.
namespace analysis {

// An event folder: the name, size and modification time of every file of its "Stations" folder and of
// its download record.
std::string event_folder_fingerprint(const std::filesystem::path& event_folder);

// A file's whole content (the catalogue workbook, rewritten at every start even when nothing changed);
// "" when the file cannot be read.
std::string file_content_fingerprint(const std::filesystem::path& file);

}  // namespace analysis
