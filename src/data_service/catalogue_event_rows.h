#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace data_service {

// What an event sheet of the catalogue workbook says about the event itself, read from row 2 (the event
// columns are repeated on every station row). A value that is missing or not a number stays empty: one
// bad cell of a published catalogue leaves that figure out, not the event.
struct CatalogueEventRow {
    std::string name;  // the sheet's name, an event identifier
    std::optional<double> magnitude;
    std::optional<double> depth_km;
    std::optional<double> latitude;
    std::optional<double> longitude;
};

// One row per event sheet, in the workbook's sheet order; none for a missing file. An unreadable
// workbook throws viewer::Error with the reader's message.
std::vector<CatalogueEventRow> read_catalogue_event_rows(const std::filesystem::path& workbook_path);

// Which copy of a file: its size and modification time. The catalogue is replaced by an atomic rename,
// so a new copy has a new modification time (and usually a new size).
struct FileVersion {
    bool exists = false;
    std::uintmax_t size = 0;
    std::int64_t modified = 0;  // file clock ticks
    bool operator==(const FileVersion&) const = default;
};
FileVersion file_version(const std::filesystem::path& path);

// The rows of one workbook path, read once per version of the file and kept; safe to share between
// request threads. A version that cannot be read throws on every call until the file changes.
class CatalogueEventRowsMemo {
  public:
    explicit CatalogueEventRowsMemo(std::filesystem::path workbook_path);

    struct Snapshot {
        std::shared_ptr<const std::vector<CatalogueEventRow>> rows;
        FileVersion version;
    };
    Snapshot rows() const;
    const std::filesystem::path& workbook_path() const { return workbook_path_; }

  private:
    std::filesystem::path workbook_path_;
    mutable std::mutex mutex_;
    mutable std::optional<FileVersion> version_;
    mutable std::shared_ptr<const std::vector<CatalogueEventRow>> rows_;
    mutable std::string failure_;
};

}  // namespace data_service
