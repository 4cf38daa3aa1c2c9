#include "event_package/package_source.h"

#include <exception>
#include <system_error>

#include "common/atomic_file.h"
#include "common/error.h"
#include "common/folders.h"
#include "common/system_message.h"
#include "data_service/download_record.h"
#include "data_service/event_download.h"
#include "data_service/event_loader.h"

namespace event_package {

namespace {

namespace fs = std::filesystem;

// The download's first report comes before the catalogue and the event's listing are read; every later
// one only once the database has listed the event's Stations folder.
constexpr int CATALOGUE_REPORT_PERCENT = 12;

constexpr std::string_view MARKER_TEXT =
    "A download of this event for its package started and has not yet run to its end.\n";

void mark_unfinished(const fs::path& event_folder) {
    viewer::create_folders(event_folder);
    viewer::write_file_atomically(event_folder / PACKAGE_DOWNLOAD_MARKER, MARKER_TEXT);
}

void clear_unfinished(const fs::path& event_folder) {
    std::error_code error;
    fs::remove(event_folder / PACKAGE_DOWNLOAD_MARKER, error);
    if (error) {
        throw viewer::Error("cannot remove '" + (event_folder / PACKAGE_DOWNLOAD_MARKER).string() +
                            "': " + viewer::system_message(error));
    }
}

bool marked_unfinished(const fs::path& event_folder) {
    std::error_code error;
    return fs::exists(event_folder / PACKAGE_DOWNLOAD_MARKER, error);
}

// Whether the copy's last download ran to its end. A folder without the record (cached before the record
// existed, or copied from another machine) is asked the loader's question: does it hold every station the
// catalogue lists for the event? A copy that cannot be loaded cannot show that it is whole.
bool last_download_finished(const data_service::EventPaths& paths) {
    if (data_service::download_finished(paths.folder)) return true;
    try {
        return data_service::holds_whole_event(paths.folder,
                                               *data_service::load_event(paths.folder, paths.workbook));
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

data_service::EventPaths package_source(const std::string& event_name, const fs::path& cache_root) {
    const data_service::EventPaths cached = data_service::cached_event_paths(event_name, cache_root);
    bool answered = false;
    try {
        const data_service::EventPaths paths = data_service::prepare_complete_remote_event(
            event_name, cache_root, [&](int percent, const std::string&) {
                if (answered || percent <= CATALOGUE_REPORT_PERCENT) return;
                answered = true;
                mark_unfinished(cached.folder);
            });
        clear_unfinished(paths.folder);
        return paths;
    } catch (...) {
        // The database answered and the copy is still short of what it lists, or an earlier package
        // download of it stopped halfway: the package would lack files without saying so.
        if (answered || marked_unfinished(cached.folder)) throw;
        std::error_code error;
        if (!fs::is_directory(cached.folder, error)) return cached;  // the route answers 404
        if (!last_download_finished(cached)) throw;
        // Not online, or not in the database: the copy is what the cache holds, which may lack the waveform
        // files and the event workbook.
        return cached;
    }
}

}  // namespace event_package
