/*
 * Builds the list of files for one event's archive, pairing each file on disk with its name in the
 * archive. Files are collected with their path below the event folder and sorted on that path; the
 * event name is put in front afterwards, so it plays no part in the order. The workbook is
 * appended after the sort and so stays last. File contents are not read here.
 */
#include "event_package/package_entries.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "common/text.h"
#include "data_service/download_record.h"
#include "event_package/package_source.h"

namespace event_package {
namespace {

namespace fs = std::filesystem;

// Downloads in progress stream into files with this ending before they take their name.
constexpr std::string_view IN_PROGRESS_ENDING = ".part";

// Cuts the first segment off `rest`: "a/b" returns "a" and leaves "b", while "a" returns "a" and
// leaves nothing, which ends the caller's loop.
std::string_view next_segment(std::string_view& rest) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    return segment;
}

bool is_bookkeeping_file(const std::string& name) {
    return name == data_service::DOWNLOAD_RECORD_FILE || name == PACKAGE_DOWNLOAD_MARKER ||
           viewer::ends_with_ignoring_case(name, IN_PROGRESS_ENDING);
}

}  // namespace

bool package_path_less(std::string_view a, std::string_view b) {
    while (!a.empty() && !b.empty()) {
        const std::string_view left = next_segment(a);
        const std::string_view right = next_segment(b);
        if (viewer::less_in_lower_case(left, right)) return true;
        if (viewer::less_in_lower_case(right, left)) return false;
    }
    // Reached when all compared segments match: "a" sorts before "a/b", and equal paths give
    // false, as std::sort requires.
    return a.empty() && !b.empty();
}

std::vector<ZipFileEntry> package_entries(const std::string& event_name, const fs::path& event_folder,
                                          const fs::path& workbook) {
    std::vector<std::pair<std::string, fs::path>> files;  // path below the folder, file
    for (const auto& entry : fs::recursive_directory_iterator(event_folder)) {
        if (!entry.is_regular_file() || is_bookkeeping_file(entry.path().filename().string())) continue;
        files.emplace_back(fs::relative(entry.path(), event_folder).generic_string(), entry.path());
    }
    // Names that differ only in letter case keep a fixed order, so two packages list the same entries.
    std::sort(files.begin(), files.end(), [](const auto& x, const auto& y) {
        if (package_path_less(x.first, y.first)) return true;
        if (package_path_less(y.first, x.first)) return false;
        return x.first < y.first;
    });

    std::vector<ZipFileEntry> entries;
    entries.reserve(files.size() + 1);
    for (auto& [relative, path] : files) entries.push_back({std::move(path), event_name + "/" + relative});
    std::error_code error;
    // With the error code, a missing workbook is skipped instead of throwing.
    if (fs::is_regular_file(workbook, error)) {
        entries.push_back({workbook, std::string(CATALOGUE_ENTRY_FOLDER) + workbook.filename().string()});
    }
    return entries;
}

}  // namespace event_package
