#include "data_service/event_file_refetch.h"

#include <map>

#include "common/atomic_file.h"
#include "data_service/database_urls.h"
#include "data_service/download_record.h"
#include "data_service/http_client.h"
#include "data_service/listings.h"
#include "data_service/url.h"

namespace data_service {

std::size_t refetch_event_files(const std::string& event_name,
                                const std::vector<std::filesystem::path>& cached_files,
                                const TimeLimit& limit) {
    std::map<std::string, std::vector<std::filesystem::path>> by_folder;
    for (const auto& file : cached_files) by_folder[file.parent_path().filename().string()].push_back(file);

    const std::string event_url = resolve_url(records_url(), event_name + "/");
    std::vector<std::filesystem::path> replaced_files;
    for (const auto& [folder, files] : by_folder) {
        const std::string folder_url = resolve_url(event_url, folder + "/");
        const std::vector<std::string> folder_links = links(folder_url, limit);
        for (const auto& cached_file : files) {
            const std::string file_name = cached_file.filename().string();
            for (const std::string& link : folder_links) {
                if (link.empty() || link.back() == '/' || last_path_segment(link) != file_name) continue;
                const std::string file_url = resolve_url(folder_url, link);
                if (!same_origin(file_url, folder_url)) continue;  // the database only links its own files
                // Streamed beside the damaged copy and put in its place only once whole.
                viewer::AtomicFileWriter replacement(cached_file);
                request(
                    file_url, [&replacement](std::string_view piece) { replacement.write(piece); },
                    Deadline::File, limit);
                replacement.commit();
                replaced_files.push_back(cached_file);
                break;
            }
        }
    }
    if (!replaced_files.empty()) {
        const std::filesystem::path event_folder = cached_files.front().parent_path().parent_path();
        if (read_download_record(event_folder).kind == DownloadRecord::Kind::Listed)
            record_finished_download(event_folder, replaced_files);
    }
    return replaced_files.size();
}

}  // namespace data_service
