#include "data_service/event_file_refetch.h"

#include <map>

#include "common/atomic_file.h"
#include "data_service/database_urls.h"
#include "data_service/http_client.h"
#include "data_service/listings.h"
#include "data_service/url.h"

namespace data_service {

std::size_t refetch_event_files(const std::string& event_name,
                                const std::vector<std::filesystem::path>& cached_files) {
    std::map<std::string, std::vector<std::filesystem::path>> by_folder;
    for (const auto& file : cached_files) by_folder[file.parent_path().filename().string()].push_back(file);

    const std::string event_url = resolve_url(records_url(), event_name + "/");
    std::size_t replaced = 0;
    for (const auto& [folder, files] : by_folder) {
        const std::string folder_url = resolve_url(event_url, folder + "/");
        const std::vector<std::string> folder_links = links(folder_url);
        for (const auto& cached_file : files) {
            const std::string file_name = cached_file.filename().string();
            for (const std::string& link : folder_links) {
                if (link.empty() || link.back() == '/' || last_path_segment(link) != file_name) continue;
                const std::string file_url = resolve_url(folder_url, link);
                if (!same_origin(file_url, folder_url)) continue;  // the database only links its own files
                // Streamed beside the damaged copy and put in its place only once whole.
                viewer::AtomicFileWriter replacement(cached_file);
                request(file_url, [&replacement](std::string_view piece) { replacement.write(piece); });
                replacement.commit();
                ++replaced;
                break;
            }
        }
    }
    return replaced;
}

}  // namespace data_service
