#include "app/saving/save_operations.h"

#include "app/saving/data_url.h"
#include "app/saving/local_download.h"
#include "app/saving/windows_file.h"
#include "common/error.h"

namespace app {

std::optional<std::filesystem::path> save_data_url(std::string_view data_url, const std::string& name,
                                                   const DestinationChooser& choose) {
    if (!has_data_url_payload(data_url)) throw viewer::Error(std::string(EMPTY_IMAGE_MESSAGE));
    const auto destination = choose(name);
    if (!destination) return std::nullopt;
    const std::string bytes = decode_data_url(data_url);
    write_windows_file(*destination, bytes);
    return destination;
}

std::optional<std::filesystem::path> save_local_url(const std::string& url, const std::string& fallback_name,
                                                    const DestinationChooser& choose) {
    // The body arrives into a scratch file while the dialog is open; a cancel drops both.
    LocalDownload download(url);
    const std::string name = download.file_name().empty() ? fallback_name : download.file_name();
    const auto destination = choose(name);
    if (!destination) return std::nullopt;
    // A body that did not arrive whole fails here, before the destination is touched.
    download.wait_until_complete();
    write_windows_file(*destination, [&download] { return download.next_chunk(); });
    return destination;
}

}  // namespace app
