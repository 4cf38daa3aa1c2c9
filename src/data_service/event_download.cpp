#include "data_service/event_download.h"

#include <cmath>
#include <memory>
#include <string_view>
#include <system_error>

#include "common/atomic_file.h"
#include "common/error.h"
#include "common/event_id.h"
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
        throw viewer::Error("cannot create the folder '" + folder.string() + "': " + error.message());
    }
}

bool is_present(const fs::path& destination) {
    std::error_code error;
    const auto size = fs::file_size(destination, error);
    return !error && size > 0;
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
// being written), which a rename over it would fail on. The dropped writer removes its own copy.
void publish(viewer::AtomicFileWriter& part) {
    if (is_present(part.destination())) return;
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
    request(url, [&part](std::string_view piece) { part.write(piece); });
    publish(part);
}

void download_directory(std::string_view url, const fs::path& destination,
                        const std::vector<std::string>& extensions, const ProgressCallback& progress,
                        std::pair<int, int> progress_range) {
    // Links that leave the database's server (another host, port or scheme, a file:// link) are not
    // followed: the database only links its own files.
    struct Candidate {
        std::string url;
        std::string file_name;
    };
    std::vector<Candidate> candidates;
    for (auto& link : links(url)) {
        if (is_folder_link(link)) continue;
        std::string name = last_path_segment(link);
        if (!is_safe_file_name(name) || !ends_with_one_of(name, extensions)) continue;
        std::string target = resolve_url(url, link);
        if (!same_origin(target, url)) continue;
        candidates.push_back({std::move(target), std::move(name)});
    }

    const auto [start, end] = progress_range;
    const std::string stage = FOLDER_STAGE_PREFIX + destination.filename().string();
    const auto total = static_cast<long long>(candidates.size());
    long long done = 0;
    // One report for each file that is in place, in the order they come, whichever file it is.
    const auto one_more_done = [&] {
        ++done;
        // The product comes before the division, so the last report is exactly `end`.
        const double share =
            static_cast<double>(static_cast<long long>(end - start) * done) / static_cast<double>(total);
        report(progress, start + round_half_even(share), stage);
    };

    // Files already present (and a name the listing repeats) are not fetched again.
    std::vector<std::string> urls;
    std::vector<fs::path> targets;
    std::vector<std::string> names;
    std::size_t present = 0;
    for (auto& candidate : candidates) {
        const fs::path target = destination / candidate.file_name;
        if (is_present(target) || lists(names, candidate.file_name)) {
            ++present;
            continue;
        }
        names.push_back(candidate.file_name);
        urls.push_back(std::move(candidate.url));
        targets.push_back(target);
    }
    for (std::size_t skipped = 0; skipped < present; ++skipped) one_more_done();
    if (urls.empty()) return;

    // The files travel side by side, each straight into a temporary file of its own that is renamed into
    // place once whole. On the first failure the batch ends and the writers still open remove their
    // temporary files, so no partial file is left that would count as present.
    create_folder(destination);
    std::vector<std::unique_ptr<viewer::AtomicFileWriter>> writers(urls.size());
    request_all(
        urls,
        [&](std::size_t index) -> BodySink {
            writers[index] =
                std::make_unique<viewer::AtomicFileWriter>(targets[index], PARTIAL_DOWNLOAD_SUFFIX);
            viewer::AtomicFileWriter& part = *writers[index];
            return [&part](std::string_view piece) { part.write(piece); };
        },
        [&](std::size_t index) {
            publish(*writers[index]);
            writers[index].reset();
            one_more_done();
        });
}

EventPaths prepare_remote_event(const std::string& event_name, const fs::path& cache_root,
                                const ProgressCallback& progress) {
    if (!viewer::is_event_identifier(event_name)) throw viewer::Error("Invalid event identifier.");

    report(progress, CATALOGUE_PERCENT, CATALOGUE_STAGE);
    const fs::path workbook = prepare_catalogue(cache_root, CatalogueRefresh::IfStale, event_name);

    const fs::path event_folder = cache_root / EVENTS_FOLDER / event_name;
    const std::string event_url = resolve_url(records_url(), event_name + "/");
    const std::vector<std::string> event_links = links(event_url);

    const std::string stations_link = folder_link(STATIONS_FOLDER);
    if (!lists(event_links, stations_link)) {
        throw viewer::Error("The online event " + event_name + " has no Stations directory.");
    }
    report(progress, STATIONS_START, STATIONS_STAGE);
    download_directory(resolve_url(event_url, stations_link), event_folder / STATIONS_FOLDER, STATION_ENDINGS,
                       progress, {STATIONS_START, STATIONS_END});

    const std::string shaking_link = folder_link(SHAKING_FOLDER);
    if (lists(event_links, shaking_link)) {
        report(progress, SHAKING_START, SHAKING_STAGE);
        download_directory(resolve_url(event_url, shaking_link), event_folder / SHAKING_FOLDER, MAP_ENDINGS,
                           progress, {SHAKING_START, SHAKING_END});
    }

    // The waveform files are left to the complete download, but the folders are made now: the loader
    // tells the data source by whether the RAN folder exists.
    for (const std::string_view folder : {RAN_FOLDER, INGV_FOLDER}) {
        if (lists(event_links, folder_link(folder))) create_folder(event_folder / folder);
    }
    create_folder(event_folder);
    record_finished_download(event_folder);
    return {event_folder, workbook};
}

EventPaths prepare_complete_remote_event(const std::string& event_name, const fs::path& cache_root,
                                         const ProgressCallback& progress) {
    const EventPaths paths = prepare_remote_event(event_name, cache_root, progress);
    const std::string event_url = resolve_url(records_url(), event_name + "/");
    const std::vector<std::string> event_links = links(event_url);

    report(progress, EVENT_WORKBOOK_PERCENT, EVENT_WORKBOOK_STAGE);
    for (const auto& link : event_links) {
        if (is_folder_link(link) || !ends_with_one_of(link, EVENT_WORKBOOK_ENDINGS)) continue;
        const std::string name = last_path_segment(link);
        const std::string workbook_url = resolve_url(event_url, link);
        if (!is_safe_file_name(name) || !same_origin(workbook_url, event_url)) continue;
        download_file(workbook_url, paths.folder / name);
    }

    for (const auto& link : event_links) {
        const std::string folder = waveform_folder_name(link);
        if (folder.empty()) continue;
        const std::string folder_url = resolve_url(event_url, link);
        if (!same_origin(folder_url, event_url)) continue;
        report(progress, WAVEFORMS_START, FOLDER_STAGE_PREFIX + folder);
        download_directory(folder_url, paths.folder / folder, WAVEFORM_ENDINGS, progress,
                           {WAVEFORMS_START, WAVEFORMS_END});
    }
    return paths;
}

}  // namespace data_service
