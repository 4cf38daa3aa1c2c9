#include "data_service/catalogue_event_rows.h"

#include <string_view>
#include <system_error>

#include "common/error.h"
#include "common/event_id.h"
#include "data_service/catalogue_sheet.h"
#include "xlsx/workbook.h"

namespace data_service {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t LABEL_ROW = 1;
constexpr std::size_t EVENT_ROW = 2;
constexpr std::string_view MAGNITUDE_LABEL = "Duration Magnitude";
constexpr std::string_view DEPTH_LABEL = "Depth (km)";
constexpr std::string_view LATITUDE_LABEL = "Lat. Epi.";
constexpr std::string_view LONGITUDE_LABEL = "Long. Epi.";

std::optional<double> event_value(const xlsx::Sheet& sheet, const LabelLookup& labels,
                                  std::string_view label) {
    const auto column = labels.find(label);
    if (!column) return std::nullopt;
    return cell_as_real(sheet.cell(EVENT_ROW, *column));
}

}  // namespace

std::vector<CatalogueEventRow> read_catalogue_event_rows(const fs::path& workbook_path) {
    std::vector<CatalogueEventRow> rows;
    std::error_code error;
    if (!fs::is_regular_file(workbook_path, error)) return rows;
    const auto workbook = xlsx::Workbook::open_file(workbook_path);
    for (const auto& name : workbook.sheet_names()) {
        if (!viewer::is_event_identifier(name)) continue;
        const auto& sheet = workbook.sheet(name);
        CatalogueEventRow row;
        row.name = name;
        if (sheet.last_row() >= LABEL_ROW) {
            const LabelLookup labels(sheet.row(LABEL_ROW));
            row.magnitude = event_value(sheet, labels, MAGNITUDE_LABEL);
            row.depth_km = event_value(sheet, labels, DEPTH_LABEL);
            row.latitude = event_value(sheet, labels, LATITUDE_LABEL);
            row.longitude = event_value(sheet, labels, LONGITUDE_LABEL);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

FileVersion file_version(const fs::path& path) {
    std::error_code error;
    FileVersion version;
    if (!fs::is_regular_file(path, error)) return version;
    const auto size = fs::file_size(path, error);
    if (error) return version;
    const auto modified = fs::last_write_time(path, error);
    if (error) return version;
    version.exists = true;
    version.size = size;
    version.modified = static_cast<std::int64_t>(modified.time_since_epoch().count());
    return version;
}

CatalogueEventRowsMemo::CatalogueEventRowsMemo(fs::path workbook_path)
    : workbook_path_(std::move(workbook_path)) {}

CatalogueEventRowsMemo::Snapshot CatalogueEventRowsMemo::rows() const {
    const FileVersion now = file_version(workbook_path_);
    std::lock_guard lock(mutex_);
    if (!version_ || *version_ != now) {
        version_ = now;
        failure_.clear();
        rows_.reset();
        try {
            rows_ = std::make_shared<const std::vector<CatalogueEventRow>>(
                read_catalogue_event_rows(workbook_path_));
        } catch (const std::exception& reading) {
            failure_ = reading.what();
        }
    }
    if (!rows_) throw viewer::Error(failure_);
    return {rows_, *version_};
}

}  // namespace data_service
