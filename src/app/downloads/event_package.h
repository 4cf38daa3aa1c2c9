#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/downloads/zip_writer.h"

namespace web {
class HttpServer;
struct Response;
}  // namespace web

namespace app {

struct StartupState;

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
std::vector<ZipFileEntry> event_package_entries(const std::string& event_name,
                                                const std::filesystem::path& event_folder,
                                                const std::filesystem::path& workbook);

// download_event_folder: brings the event's cache folder up to date with the complete download (or
// keeps what the cache holds when the database cannot be asked, see package_source), writes
// cache_root/downloads/<event>.zip anew and answers it as the attachment "<event>.zip"; 404 for a
// malformed identifier or an event that is neither downloadable nor cached. Throws the download's error,
// which the server answers as a server error with its message, instead of packaging an incomplete copy.
web::Response download_event_folder(const std::string& event_name, const std::filesystem::path& cache_root);

// GET /download-event/<event_name>
void register_event_package_route(web::HttpServer& server, const StartupState& state);

}  // namespace app
