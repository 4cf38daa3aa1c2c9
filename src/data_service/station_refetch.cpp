#include "data_service/station_refetch.h"

#include "common/atomic_file.h"
#include "common/error.h"
#include "data_service/database_urls.h"
#include "data_service/disk_cache.h"
#include "data_service/download_record.h"
#include "data_service/http_client.h"
#include "data_service/listings.h"
#include "data_service/url.h"

namespace data_service {

void refetch_station_file(const std::string& event_name, const std::filesystem::path& cached_file,
                          const TimeLimit& limit) {
    const std::string file_name = cached_file.filename().string();
    const std::string event_url = resolve_url(records_url(), event_name + "/");
    const std::string stations_url = resolve_url(event_url, std::string(STATIONS_FOLDER) + "/");
    for (const std::string& link : links(stations_url, limit)) {
        if (link.empty() || link.back() == '/' || last_path_segment(link) != file_name) continue;
        // Streamed beside the damaged copy and put in its place only once whole.
        viewer::AtomicFileWriter replacement(cached_file);
        request(
            resolve_url(stations_url, link),
            [&replacement](std::string_view piece) { replacement.write(piece); }, Deadline::File, limit);
        replacement.commit();
        // The record of the event's download lists the file with the size it has now.
        const std::filesystem::path event_folder = cached_file.parent_path().parent_path();
        if (read_download_record(event_folder).kind == DownloadRecord::Kind::Listed)
            record_finished_download(event_folder, {cached_file});
        return;
    }
    throw viewer::Error("The database no longer lists the station file '" + file_name + "' of " + event_name +
                        ".");
}

}  // namespace data_service
