#include "data_service/event_download.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <system_error>

#include "common/atomic_file.h"
#include "common/error.h"
#include "common/event_id.h"
#include "common/folders.h"
#include "common/system_message.h"
#include "common/text.h"
#include "data_service/catalogue.h"
#include "data_service/database_urls.h"
#include "data_service/download_record.h"
#include "data_service/http_client.h"
#include "data_service/listings.h"
#include "data_service/url.h"

namespace data_service {

namespace {

namespace fs = std::filesystem;

// Percentages and stage texts of the download, in the order they occur.
constexpr int CATALOGUE_PERCENT = 12;
constexpr int STATIONS_START = 25;
constexpr int STATIONS_END = 62;
constexpr int SHAKING_START = 65;
constexpr int SHAKING_END = 78;
constexpr int EVENT_WORKBOOK_PERCENT = 80;
constexpr int WAVEFORMS_START = 84;
constexpr int WAVEFORMS_END = 96;

constexpr const char* CATALOGUE_STAGE = "Downloading the general catalogue";
constexpr const char* STATIONS_STAGE = "Downloading station records and spectra";
constexpr const char* SHAKING_STAGE = "Downloading estimated shaking maps";
constexpr const char* EVENT_WORKBOOK_STAGE = "Downloading the event workbook";
constexpr const char* FOLDER_STAGE_PREFIX = "Downloading ";

// What the limit of a download says when it is reached.
constexpr const char* DOWNLOAD_LIMIT_OPERATION = "the download of the event";

// A file being downloaded lies beside its final place, hidden, with an ending no listing asks for.
constexpr std::string_view PARTIAL_DOWNLOAD_SUFFIX = ".part";

const std::vector<std::string> STATION_ENDINGS = {".txt"};
const std::vector<std::string> MAP_ENDINGS = {".jpg", ".jpeg", ".png"};
const std::vector<std::string> EVENT_WORKBOOK_ENDINGS = {".xlsx", ".xls"};
const std::vector<std::string> WAVEFORM_ENDINGS = {".asc", ".txt", ".csv"};

bool is_folder_link(std::string_view link) { return !link.empty() && link.back() == '/'; }

bool ends_with_one_of(std::string_view name, const std::vector<std::string>& endings) {
    const std::string lower = viewer::to_lower_ascii(name);
    for (const auto& ending : endings) {
        if (std::string_view(lower).ends_with(ending)) return true;
    }
    return false;
}

bool lists(const std::vector<std::string>& links, std::string_view wanted) {
    for (const auto& link : links) {
        if (link == wanted) return true;
    }
    return false;
}

void report(const ProgressCallback& progress, int percent, const std::string& stage) {
    if (progress) progress(percent, stage);
}

std::string folder_link(std::string_view folder) { return std::string(folder) + "/"; }

void create_folder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        throw viewer::Error("cannot create the folder '" + folder.string() +
                            "': " + viewer::system_message(error));
    }
}

bool is_present(const fs::path& destination) {
    std::error_code error;
    const auto size = fs::file_size(destination, error);
    return !error && size > 0;
}

// The files of an event folder as the record of its last finished download knows them.
struct CachedFiles {
    fs::path event_folder;
    DownloadRecord record;

    // Whether `target` need not be fetched: present, and of the size the record lists for it, if any (a
    // file emptied, cut short or grown since is fetched again).
    bool in_place(const fs::path& target) const {
        if (!is_present(target)) return false;
        if (record.kind != DownloadRecord::Kind::Listed) return true;
        const auto recorded = record.size_of(event_folder, target);
        std::error_code error;
        return !recorded || fs::file_size(target, error) == *recorded;
    }
};

CachedFiles cached_files(const fs::path& event_folder) {
    return {event_folder, read_download_record(event_folder)};
}

// The name of a waveform folder link ("…/RAN_unprocessed_waveforms/"), or "" for any other link.
std::string waveform_folder_name(std::string_view link) {
    if (!is_folder_link(link)) return {};
    while (!link.empty() && link.back() == '/') link.remove_suffix(1);
    std::string name = last_path_segment(link);
    if (name == RAN_FOLDER || name == INGV_FOLDER) return name;
    return {};
}

}  // namespace

int round_half_even(double value) {
    const double lower = std::floor(value);
    const double fraction = value - lower;
    double rounded = lower;
    if (fraction > 0.5) {
        rounded = lower + 1.0;
    } else if (fraction == 0.5) {
        rounded = std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
    }
    return static_cast<int>(rounded);
}

namespace {

// Renames a downloaded file into place unless another thread put the same file there meanwhile: the
// disk cache is only added to, and on Windows a present file may be open for reading (an event package
// being written), which a rename over it would fail on. The dropped writer removes its own copy. A file
// that no longer matches the record is replaced. A folder in the file's place (left by another program
// or an older version) would refuse the file for ever: it is moved aside, whole.
void publish(viewer::AtomicFileWriter& part, const CachedFiles& cached) {
    if (cached.in_place(part.destination())) return;
    viewer::move_folder_aside(part.destination());
    part.commit(viewer::Durability::rename_only);
}

}  // namespace

void download_file(std::string_view url, const fs::path& destination) {
    if (is_present(destination)) return;
    create_folder(destination.parent_path());
    // The body goes straight into a temporary file of its own, so memory stays flat whatever the
    // file's size, and it appears under its name in one rename once whole: a fetch that fails halfway,
    // or another thread writing the same file, never leaves a partial file that would count as present.
    // What a hard exit left in the folder is removed when the writer starts. A file that comes back
    // empty after a power cut is fetched again, so the rename needs no flush.
    viewer::AtomicFileWriter part(destination, PARTIAL_DOWNLOAD_SUFFIX);
    request(
        url, [&part](std::string_view piece) { part.write(piece); }, Deadline::File);
    publish(part, CachedFiles{});
}

namespace {

// A report: a percentage and its stage text.
struct Report {
    int percent = 0;
    std::string stage;
};

// One remote folder of a download: where its files go, which it keeps, and its reports.
struct FolderSource {
    std::string url;
    fs::path destination;
    const std::vector<std::string>* endings = nullptr;
    std::pair<int, int> range;
    std::optional<Report> opening;  // made before the reports of its files
};

// The files of one folder that a batch fetches, and how far its reports have come. A folder without
// reports (the event workbooks) neither reports nor waits for the folders before it.
struct FolderDownload {
    fs::path destination;
    std::pair<int, int> range;
    std::optional<Report> opening;
    bool reports = true;
    std::size_t total = 0;        // candidates, present or not
    std::size_t present = 0;      // already in place, or fetched by an earlier folder of the batch
    std::vector<fs::path> files;  // of every candidate, for the record
    std::vector<std::string> urls;
    std::vector<fs::path> targets;
    std::size_t arrived = 0;   // fetched by the batch so far
    std::size_t reported = 0;  // file reports made
    bool opened = false;
};

// A listing asked for ahead of its turn: its links, or the error it met.
struct Listing {
    std::vector<std::string> links;
    std::exception_ptr error;
};

// Files named in `planned` (fetched by an earlier folder of the same batch) count as present.
FolderDownload plan_folder(const FolderSource& source, const std::vector<std::string>& folder_links,
                           std::vector<fs::path>& planned, const CachedFiles& cached) {
    FolderDownload folder;
    folder.destination = source.destination;
    folder.range = source.range;
    folder.opening = source.opening;
    // Links that leave the database's server (another host, port or scheme, a file:// link) are not
    // followed: the database only links its own files.
    for (const auto& link : folder_links) {
        if (is_folder_link(link)) continue;
        std::string name = last_path_segment(link);
        if (!is_safe_file_name(name) || !ends_with_one_of(name, *source.endings)) continue;
        std::string target_url = resolve_url(source.url, link);
        if (!same_origin(target_url, source.url)) continue;
        ++folder.total;
        // Files already present (and a name the listing repeats) are not fetched again.
        const fs::path target = source.destination / name;
        folder.files.push_back(target);
        if (cached.in_place(target) || std::find(planned.begin(), planned.end(), target) != planned.end()) {
            ++folder.present;
            continue;
        }
        planned.push_back(target);
        folder.urls.push_back(std::move(target_url));
        folder.targets.push_back(target);
    }
    return folder;
}

// Fetches the files of every folder in one batch, side by side. The reports keep the order of fetching
// one folder after the other: a folder's opening and file reports come once every folder before it is
// complete, one file report for each file in place, in the order they finish, whichever file it is.
void download_folders(TransferPool& pool, std::vector<FolderDownload>& folders,
                      const ProgressCallback& progress, const CachedFiles& cached, const TimeLimit& limit) {
    std::size_t current = 0;
    const auto report_what_is_ready = [&] {
        for (; current < folders.size(); ++current) {
            FolderDownload& folder = folders[current];
            if (!folder.reports) continue;
            if (!folder.opened) {
                folder.opened = true;
                if (folder.opening) report(progress, folder.opening->percent, folder.opening->stage);
            }
            const auto [start, end] = folder.range;
            const std::string stage = FOLDER_STAGE_PREFIX + folder.destination.filename().string();
            while (folder.reported < folder.present + folder.arrived) {
                ++folder.reported;
                // The product comes before the division, so the last report is exactly `end`.
                const double share = static_cast<double>(static_cast<long long>(end - start) *
                                                         static_cast<long long>(folder.reported)) /
                                     static_cast<double>(folder.total);
                report(progress, start + round_half_even(share), stage);
            }
            if (folder.reported < folder.total) return;
        }
    };
    report_what_is_ready();

    struct File {
        FolderDownload* folder;
        std::size_t index;
    };
    std::vector<std::string> urls;
    std::vector<File> files;
    for (auto& folder : folders) {
        for (std::size_t index = 0; index < folder.urls.size(); ++index) {
            urls.push_back(folder.urls[index]);
            files.push_back({&folder, index});
        }
    }
    if (urls.empty()) return;

    // Each file goes straight into a temporary file of its own that is renamed into place once whole. On the
    // first failure the batch ends and the writers still open remove their temporary files, so no partial
    // file is left that would count as present. A folder is made when its first file starts: one without
    // files to fetch is not made.
    std::vector<std::unique_ptr<viewer::AtomicFileWriter>> writers(urls.size());
    request_all(
        pool, urls,
        [&](std::size_t index) -> BodySink {
            const File& file = files[index];
            create_folder(file.folder->destination);
            writers[index] = std::make_unique<viewer::AtomicFileWriter>(file.folder->targets[file.index],
                                                                        PARTIAL_DOWNLOAD_SUFFIX);
            viewer::AtomicFileWriter& part = *writers[index];
            return [&part](std::string_view piece) { part.write(piece); };
        },
        [&](std::size_t index) {
            publish(*writers[index], cached);
            writers[index].reset();
            ++files[index].folder->arrived;
            report_what_is_ready();
        },
        BatchOptions{.deadline = Deadline::File, .stop = {}, .failed = {}, .limit = limit});
}

std::vector<std::string> listing_links(TransferPool& pool, const std::string& url, const TimeLimit& limit) {
    return links_in_page(
        request_bodies(pool, {url},
                       BatchOptions{.deadline = Deadline::Listing, .stop = {}, .failed = {}, .limit = limit})
            .front());
}

// The files of the folder, present or fetched.
std::vector<fs::path> download_directory(TransferPool& pool, const FolderSource& source,
                                         const ProgressCallback& progress, const CachedFiles& cached,
                                         const TimeLimit& limit) {
    std::vector<fs::path> planned;
    std::vector<FolderDownload> folder;
    folder.push_back(plan_folder(source, listing_links(pool, source.url, limit), planned, cached));
    download_folders(pool, folder, progress, cached, limit);
    return folder.front().files;
}

// The listings of `urls`, side by side; a failing one keeps its error. A stop request ends them and throws.
std::vector<Listing> fetch_listings(TransferPool& pool, const std::vector<std::string>& urls,
                                    std::stop_token stop, const TimeLimit& limit) {
    std::vector<Listing> listings(urls.size());
    const std::vector<std::string> pages = request_bodies(
        pool, urls,
        BatchOptions{
            .deadline = Deadline::Listing,
            .stop = std::move(stop),
            .failed = [&listings](std::size_t index,
                                  std::exception_ptr error) { listings[index].error = std::move(error); },
            .limit = limit});
    for (std::size_t index = 0; index < urls.size(); ++index) {
        if (!listings[index].error) listings[index].links = links_in_page(pages[index]);
    }
    return listings;
}

// Downloads the folders of `sources` in their order. `ahead` holds the listings asked for ahead of their turn
// (empty when none were): the folders up to the first one without a good listing travel in one batch; from
// that one on, each folder is listed and fetched in its turn, so a listing that failed ahead is asked
// for again where it would have been asked, and fails there with its own error. Returns the files of every
// folder, present or fetched.
std::vector<fs::path> download_folders_in_order(TransferPool& pool, const std::vector<FolderSource>& sources,
                                                const std::vector<Listing>& ahead,
                                                const ProgressCallback& progress, const CachedFiles& cached,
                                                const TimeLimit& limit,
                                                std::vector<FolderDownload> silent = {}) {
    std::vector<FolderDownload> batch = std::move(silent);
    std::vector<fs::path> planned;
    for (const auto& folder : batch)
        planned.insert(planned.end(), folder.targets.begin(), folder.targets.end());
    std::size_t next = 0;
    for (; next < sources.size() && next < ahead.size() && !ahead[next].error; ++next) {
        batch.push_back(plan_folder(sources[next], ahead[next].links, planned, cached));
    }
    download_folders(pool, batch, progress, cached, limit);
    std::vector<fs::path> files;
    for (const auto& folder : batch) files.insert(files.end(), folder.files.begin(), folder.files.end());
    for (; next < sources.size(); ++next) {
        if (sources[next].opening)
            report(progress, sources[next].opening->percent, sources[next].opening->stage);
        FolderSource without_opening = sources[next];
        without_opening.opening.reset();
        const std::vector<fs::path> folder_files =
            download_directory(pool, without_opening, progress, cached, limit);
        files.insert(files.end(), folder_files.begin(), folder_files.end());
    }
    return files;
}

}  // namespace

void download_directory(std::string_view url, const fs::path& destination,
                        const std::vector<std::string>& extensions, const ProgressCallback& progress,
                        std::pair<int, int> progress_range) {
    TransferPool pool;
    download_directory(pool,
                       FolderSource{std::string(url), destination, &extensions, progress_range, std::nullopt},
                       progress, CachedFiles{}, TimeLimit{});
}

namespace {

// The ordinary download after the identifier test and its first report.
EventPaths ordinary_download(TransferPool& pool, const std::string& event_name, const fs::path& cache_root,
                             const ProgressCallback& progress, const TimeLimit& limit) {
    const fs::path event_folder = cache_root / EVENTS_FOLDER / event_name;
    const CachedFiles cached = cached_files(event_folder);
    const std::string event_url = resolve_url(records_url(), event_name + "/");
    const std::string stations_link = folder_link(STATIONS_FOLDER);
    const std::string shaking_link = folder_link(SHAKING_FOLDER);
    const FolderSource stations{resolve_url(event_url, stations_link),
                                event_folder / STATIONS_FOLDER,
                                &STATION_ENDINGS,
                                {STATIONS_START, STATIONS_END},
                                Report{STATIONS_START, STATIONS_STAGE}};
    const FolderSource shaking{resolve_url(event_url, shaking_link),
                               event_folder / SHAKING_FOLDER,
                               &MAP_ENDINGS,
                               {SHAKING_START, SHAKING_END},
                               Report{SHAKING_START, SHAKING_STAGE}};

    fs::path workbook;
    std::vector<std::string> event_links;
    std::vector<Listing> ahead;  // of the two folders, when asked for ahead
    if (requests_overlap()) {
        // The event's listing, and those of the two folders it is expected to have, travel while the
        // catalogue is checked. A failing catalogue stops them, and its error is the download's.
        std::stop_source stop_listings;
        auto catalogue = std::async(std::launch::async, [&] {
            try {
                return prepare_catalogue(cache_root, CatalogueRefresh::IfStale, event_name, {}, limit);
            } catch (...) {
                stop_listings.request_stop();
                throw;
            }
        });
        std::vector<Listing> listings;
        try {
            listings = fetch_listings(pool, {event_url, stations.url, shaking.url}, stop_listings.get_token(),
                                      limit);
        } catch (...) {
            workbook = catalogue.get();  // its error comes first
            throw;
        }
        workbook = catalogue.get();
        if (listings[0].error) std::rethrow_exception(listings[0].error);
        event_links = std::move(listings[0].links);
        ahead.push_back(std::move(listings[1]));
        ahead.push_back(std::move(listings[2]));
    } else {
        workbook = prepare_catalogue(cache_root, CatalogueRefresh::IfStale, event_name, {}, limit);
        event_links = links(event_url, limit);
    }

    if (!lists(event_links, stations_link)) {
        throw viewer::Error("The online event " + event_name + " has no Stations directory.");
    }
    std::vector<FolderSource> folders = {stations};
    if (lists(event_links, shaking_link)) folders.push_back(shaking);
    ahead.resize(std::min(ahead.size(), folders.size()));
    const std::vector<fs::path> files =
        download_folders_in_order(pool, folders, ahead, progress, cached, limit);

    // The waveform files are left to the complete download, but the folders are made now: the loader
    // tells the data source by whether the RAN folder exists.
    for (const std::string_view folder : {RAN_FOLDER, INGV_FOLDER}) {
        if (lists(event_links, folder_link(folder))) create_folder(event_folder / folder);
    }
    create_folder(event_folder);
    record_finished_download(event_folder, files);
    return {event_folder, workbook};
}

}  // namespace

TimeLimit event_download_limit() {
    return TimeLimit(DOWNLOAD_LIMIT_OPERATION, request_options().event_download_deadline_seconds);
}

TimeLimit complete_download_limit() {
    return TimeLimit(DOWNLOAD_LIMIT_OPERATION, request_options().complete_download_deadline_seconds);
}

EventPaths prepare_remote_event(const std::string& event_name, const fs::path& cache_root,
                                const ProgressCallback& progress, const TimeLimit& limit) {
    if (!viewer::is_event_identifier(event_name)) throw viewer::Error("Invalid event identifier.");
    report(progress, CATALOGUE_PERCENT, CATALOGUE_STAGE);
    TransferPool pool;
    return ordinary_download(pool, event_name, cache_root, progress, limit);
}

EventPaths prepare_complete_remote_event(const std::string& event_name, const fs::path& cache_root,
                                         const ProgressCallback& progress, const TimeLimit& limit) {
    if (!viewer::is_event_identifier(event_name)) throw viewer::Error("Invalid event identifier.");
    report(progress, CATALOGUE_PERCENT, CATALOGUE_STAGE);
    TransferPool pool;
    const EventPaths paths = ordinary_download(pool, event_name, cache_root, progress, limit);
    const CachedFiles cached = cached_files(paths.folder);
    const std::string event_url = resolve_url(records_url(), event_name + "/");
    const std::vector<std::string> event_links = listing_links(pool, event_url, limit);

    // The event workbooks: no report follows them.
    FolderDownload workbooks;
    workbooks.destination = paths.folder;
    workbooks.reports = false;
    std::vector<fs::path> planned;
    for (const auto& link : event_links) {
        if (is_folder_link(link) || !ends_with_one_of(link, EVENT_WORKBOOK_ENDINGS)) continue;
        const std::string name = last_path_segment(link);
        std::string workbook_url = resolve_url(event_url, link);
        if (!is_safe_file_name(name) || !same_origin(workbook_url, event_url)) continue;
        const fs::path target = paths.folder / name;
        workbooks.files.push_back(target);
        if (cached.in_place(target) || std::find(planned.begin(), planned.end(), target) != planned.end())
            continue;
        planned.push_back(target);
        workbooks.urls.push_back(std::move(workbook_url));
        workbooks.targets.push_back(target);
    }

    std::vector<FolderSource> folders;
    for (const auto& link : event_links) {
        const std::string folder = waveform_folder_name(link);
        if (folder.empty()) continue;
        std::string folder_url = resolve_url(event_url, link);
        if (!same_origin(folder_url, event_url)) continue;
        folders.push_back(FolderSource{std::move(folder_url),
                                       paths.folder / folder,
                                       &WAVEFORM_ENDINGS,
                                       {WAVEFORMS_START, WAVEFORMS_END},
                                       Report{WAVEFORMS_START, FOLDER_STAGE_PREFIX + folder}});
    }
    std::vector<Listing> ahead;
    if (requests_overlap()) {
        std::vector<std::string> urls;
        for (const auto& folder : folders) urls.push_back(folder.url);
        ahead = fetch_listings(pool, urls, {}, limit);
    }

    report(progress, EVENT_WORKBOOK_PERCENT, EVENT_WORKBOOK_STAGE);
    std::vector<FolderDownload> silent;
    silent.push_back(std::move(workbooks));
    record_finished_download(paths.folder, download_folders_in_order(pool, folders, ahead, progress, cached,
                                                                     limit, std::move(silent)));
    return paths;
}

}  // namespace data_service
