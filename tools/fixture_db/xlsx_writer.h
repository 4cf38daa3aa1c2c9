#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace fixture {

struct OriginTime;

// One worksheet of an XlsxWriter; rows and columns count from 0. Valid while its writer lives.
class XlsxSheet {
  public:
    void text(int row, int column, std::string_view value);
    void number(int row, int column, double value);
    // A date cell: the serial number with a date-and-time format, as spreadsheets store dates.
    void date_time(int row, int column, const OriginTime& time);
    void bold_text(int row, int column, std::string_view value);
    void column_width(int first, int last, double width);

  private:
    friend class XlsxWriter;
    XlsxSheet(lxw_worksheet* sheet, lxw_format* date_format, lxw_format* bold_format, std::string name)
        : sheet_(sheet), date_format_(date_format), bold_format_(bold_format), name_(std::move(name)) {}
    void check(int status, const char* what) const;

    lxw_worksheet* sheet_;
    lxw_format* date_format_;
    lxw_format* bold_format_;
    std::string name_;
};

// Owns a workbook being written with libxlsxwriter. Nothing reaches the disk before close(); a writer
// destroyed without close() discards its content.
class XlsxWriter {
  public:
    // `created` fixes the document's creation time, so equal content gives equal bytes.
    XlsxWriter(const std::filesystem::path& path, std::time_t created);
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;
    XlsxWriter(XlsxWriter&& other) noexcept;
    XlsxWriter& operator=(XlsxWriter&& other) noexcept;
    ~XlsxWriter();

    XlsxSheet add_sheet(const std::string& name);
    // Writes the file; throws viewer::Error naming it on failure.
    void close();

  private:
    lxw_workbook* workbook_ = nullptr;
    lxw_format* date_format_ = nullptr;
    lxw_format* bold_format_ = nullptr;
    std::string path_;
};

}  // namespace fixture
