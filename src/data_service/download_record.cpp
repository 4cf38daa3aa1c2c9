#include "data_service/download_record.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/atomic_file.h"
#include "common/text.h"
#include "data_service/disk_cache.h"

namespace data_service {

namespace fs = std::filesystem;

namespace {

// What earlier versions wrote, and nothing else: the record of a finished download that lists no files.
constexpr std::string_view UNLISTED_RECORD_TEXT =
    "The download of this event finished; every listed file is in this folder.\n";
// The first two lines of a record that lists its files; one line "<size> <path>" follows for each file.
constexpr std::string_view LISTED_RECORD_HEADING =
    "The download of this event finished; it put these files in this folder, each after its size in bytes.\n";
constexpr std::string_view FILE_COUNT_PREFIX = "files: ";

constexpr std::string_view STATION_FILE_ENDING = ".txt";

// The path of `file` under `event_folder` as the record writes it; "" for a file outside the folder.
std::string record_path(const fs::path& event_folder, const fs::path& file) {
    const fs::path relative = file.lexically_normal().lexically_relative(event_folder.lexically_normal());
    if (relative.empty() || *relative.begin() == "..") return {};
    const std::u8string text = relative.generic_u8string();
    return std::string(text.begin(), text.end());
}

fs::path file_path(const fs::path& event_folder, const std::string& path) {
    return event_folder / fs::path(std::u8string(path.begin(), path.end()));
}

// A path that fits on one line of the record.
bool fits_a_line(std::string_view path) {
    return !path.empty() && path.find_first_of("\r\n") == std::string_view::npos;
}

std::optional<std::uintmax_t> whole_number(std::string_view text) {
    std::uintmax_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The next line of `text` without its line feed; nothing when no whole line is left.
std::optional<std::string_view> next_line(std::string_view& text) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return line;
}

// The files a listed record names, or nothing when the text is not whole: its count must match its
// lines, so a record cut short is told from a shorter one.
std::optional<std::vector<RecordedFile>> listed_files(std::string_view text) {
    const auto count_line = next_line(text);
    if (!count_line || !count_line->starts_with(FILE_COUNT_PREFIX)) return std::nullopt;
    const auto count = whole_number(count_line->substr(FILE_COUNT_PREFIX.size()));
    if (!count) return std::nullopt;
    std::vector<RecordedFile> files;
    while (!text.empty()) {
        const auto line = next_line(text);
        if (!line) return std::nullopt;
        const std::size_t blank = line->find(' ');
        if (blank == std::string_view::npos) return std::nullopt;
        const auto size = whole_number(line->substr(0, blank));
        const std::string_view path = line->substr(blank + 1);
        if (!size || path.empty()) return std::nullopt;
        files.push_back({std::string(path), *size});
    }
    if (files.size() != *count) return std::nullopt;
    return files;
}

std::string listed_record_text(const std::vector<RecordedFile>& files) {
    std::string text(LISTED_RECORD_HEADING);
    text += std::string(FILE_COUNT_PREFIX) + std::to_string(files.size()) + "\n";
    for (const auto& file : files) text += std::to_string(file.size) + " " + file.path + "\n";
    return text;
}

// The station files and shaking maps a loaded event was read from, as they are now.
std::vector<fs::path> loaded_files(const fs::path& event_folder, const Event& event) {
    std::vector<fs::path> files(event.shaking_maps.begin(), event.shaking_maps.end());
    std::error_code error;
    for (fs::directory_iterator entry(event_folder / STATIONS_FOLDER, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->is_regular_file(error) &&
            viewer::ends_with_ignoring_case(entry->path().filename().string(), STATION_FILE_ENDING)) {
            files.push_back(entry->path());
        }
    }
    return files;
}

}  // namespace

std::optional<std::uintmax_t> DownloadRecord::size_of(const fs::path& event_folder,
                                                      const fs::path& file) const {
    const std::string path = record_path(event_folder, file);
    const auto found = std::lower_bound(
        files.begin(), files.end(), path,
        [](const RecordedFile& entry, const std::string& wanted) { return entry.path < wanted; });
    if (found == files.end() || found->path != path) return std::nullopt;
    return found->size;
}

bool DownloadRecord::matches(const fs::path& event_folder) const {
    return std::all_of(files.begin(), files.end(), [&event_folder](const RecordedFile& file) {
        std::error_code error;
        const fs::path path = file_path(event_folder, file.path);
        return fs::is_regular_file(path, error) && fs::file_size(path, error) == file.size && !error;
    });
}

DownloadRecord read_download_record(const fs::path& event_folder) {
    const fs::path path = event_folder / DOWNLOAD_RECORD_FILE;
    std::error_code error;
    if (!fs::exists(path, error)) return {};
    std::string text;
    {
        std::ifstream file(path, std::ios::binary);
        if (file) text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (!file || file.bad()) return {DownloadRecord::Kind::Unreadable, {}};
    }
    if (text == UNLISTED_RECORD_TEXT) return {DownloadRecord::Kind::Unlisted, {}};
    if (!std::string_view(text).starts_with(LISTED_RECORD_HEADING))
        return {DownloadRecord::Kind::Unreadable, {}};
    auto files = listed_files(std::string_view(text).substr(LISTED_RECORD_HEADING.size()));
    if (!files) return {DownloadRecord::Kind::Unreadable, {}};
    std::sort(files->begin(), files->end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return {DownloadRecord::Kind::Listed, std::move(*files)};
}

void record_finished_download(const fs::path& event_folder, const std::vector<fs::path>& files) {
    std::vector<RecordedFile> listed;
    for (const auto& file : files) {
        const std::string path = record_path(event_folder, file);
        std::error_code error;
        const std::uintmax_t size = fs::file_size(file, error);
        if (!error && fits_a_line(path)) listed.push_back({path, size});
    }
    const auto by_path = [](const RecordedFile& a, const RecordedFile& b) { return a.path < b.path; };
    const auto same_path = [](const RecordedFile& a, const RecordedFile& b) { return a.path == b.path; };
    std::stable_sort(listed.begin(), listed.end(), by_path);
    listed.erase(std::unique(listed.begin(), listed.end(), same_path), listed.end());
    const DownloadRecord earlier = read_download_record(event_folder);
    std::vector<RecordedFile> kept;
    for (const auto& file : earlier.files) {
        if (!std::binary_search(listed.begin(), listed.end(), file, by_path)) kept.push_back(file);
    }
    std::vector<RecordedFile> merged;
    std::merge(listed.begin(), listed.end(), kept.begin(), kept.end(), std::back_inserter(merged), by_path);
    viewer::write_file_atomically(event_folder / DOWNLOAD_RECORD_FILE, listed_record_text(merged));
}

bool download_finished(const fs::path& event_folder) {
    std::error_code error;
    return fs::is_regular_file(event_folder / DOWNLOAD_RECORD_FILE, error);
}

bool holds_whole_event(const fs::path& event_folder, const Event& event) {
    const DownloadRecord record = read_download_record(event_folder);
    switch (record.kind) {
        case DownloadRecord::Kind::Listed:
            return record.matches(event_folder);
        case DownloadRecord::Kind::Unlisted:
            return true;
        case DownloadRecord::Kind::Unreadable:
            return false;
        case DownloadRecord::Kind::Absent:
            break;
    }
    if (!event.missing_stations.empty()) return false;
    try {
        record_finished_download(event_folder, loaded_files(event_folder, event));
    } catch (const std::exception&) {
        // The folder is whole whether or not the record could be written; the next load checks again.
    }
    return true;
}

}  // namespace data_service
