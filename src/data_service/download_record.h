#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data_service/event.h"

namespace data_service {

// A small file in an event folder of the disk cache, written when a download of the event ran to its
// end. Without it the folder may hold only part of what the database published (the download was cut
// off), so a copy loaded from it must not pass for the whole event. It lists every file the downloads
// put in place with its size, so that a file emptied, cut short or removed since is noticed; records
// of earlier versions list nothing and are trusted as they always were.
inline constexpr std::string_view DOWNLOAD_RECORD_FILE = "download_finished.txt";

// One file a record lists: its path under the event folder, names joined by "/" ("Stations/a.txt"), and
// its size in bytes when the download put it in place.
struct RecordedFile {
    std::string path;
    std::uintmax_t size = 0;
    bool operator==(const RecordedFile&) const = default;
};

// What the record of an event folder says.
struct DownloadRecord {
    enum class Kind {
        Absent,      // no record: no download finished, or the folder was filled before records existed
        Unlisted,    // an earlier version's record: a download finished, its files are not listed
        Listed,      // every file with its size
        Unreadable,  // not a record this or an earlier version writes (damaged): vouches for nothing
    };
    Kind kind = Kind::Absent;
    std::vector<RecordedFile> files;  // Listed only, sorted by path

    // The size the record lists for `file` (a path in `event_folder`), if it lists the file.
    std::optional<std::uintmax_t> size_of(const std::filesystem::path& event_folder,
                                          const std::filesystem::path& file) const;
    // Whether every file the record lists is in `event_folder` with the size it lists.
    bool matches(const std::filesystem::path& event_folder) const;
};

DownloadRecord read_download_record(const std::filesystem::path& event_folder);

// Writes the record of a finished download into `event_folder` (which must exist), whole or not at all:
// `files` (paths in the folder) with their sizes now, and the files an earlier record listed that are not
// among them (a later ordinary download keeps the waveform files of a complete one). A file that is not
// there is left out.
void record_finished_download(const std::filesystem::path& event_folder,
                              const std::vector<std::filesystem::path>& files);
// Whether `event_folder` holds a record of a finished download, readable or not.
bool download_finished(const std::filesystem::path& event_folder);

// Whether `event`, loaded from `event_folder`, is the whole event. With a record that lists its files it
// is when every listed file is there with its listed size; with an earlier version's record it is; with a
// damaged record it is not. A folder without a record (written before the record existed, or copied from
// another machine) is whole when it held a complete station for every station row the catalogue has for
// the event; it is then given its record, listing the station files and shaking maps it holds, so that
// later loads need not ask again. When the record cannot be written (a read-only cache), the answer
// stands all the same.
bool holds_whole_event(const std::filesystem::path& event_folder, const Event& event);

}  // namespace data_service
