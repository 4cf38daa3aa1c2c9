#include "data_service/download_record.h"

#include <exception>
#include <system_error>

#include "common/atomic_file.h"

namespace data_service {

namespace {

constexpr std::string_view RECORD_TEXT =
    "The download of this event finished; every listed file is in this folder.\n";

}  // namespace

void record_finished_download(const std::filesystem::path& event_folder) {
    viewer::write_file_atomically(event_folder / DOWNLOAD_RECORD_FILE, RECORD_TEXT);
}

bool download_finished(const std::filesystem::path& event_folder) {
    std::error_code error;
    return std::filesystem::is_regular_file(event_folder / DOWNLOAD_RECORD_FILE, error);
}

bool holds_whole_event(const std::filesystem::path& event_folder, const Event& event) {
    if (download_finished(event_folder)) return true;
    if (!event.missing_stations.empty()) return false;
    try {
        record_finished_download(event_folder);
    } catch (const std::exception&) {
        // The folder is whole whether or not the record could be written; the next load checks again.
    }
    return true;
}

}  // namespace data_service
