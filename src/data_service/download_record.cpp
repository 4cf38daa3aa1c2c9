#include "data_service/download_record.h"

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

}  // namespace data_service
